# The shipped option panels on real widgets and the real keychain.
qv_add_test(test_option_panels DBUS
  SOURCES
    ${CMAKE_SOURCE_DIR}/tests/actions/GridDataFixture.cpp ${CMAKE_SOURCE_DIR}/tests/actions/GridDataFixture.h
    ${CMAKE_CURRENT_LIST_DIR}/ConfigFixture.cpp ${CMAKE_CURRENT_LIST_DIR}/ConfigFixture.h
    ${CMAKE_CURRENT_LIST_DIR}/TestPanels.cpp ${CMAKE_CURRENT_LIST_DIR}/TestPanels.h
    ${CMAKE_CURRENT_LIST_DIR}/TestLoginOptionsView.ui
    ${CMAKE_CURRENT_LIST_DIR}/OptionPanelsTest.cpp
  LIBS qv_config Qt6::DBus)
add_dependencies(test_option_panels qv_resources)
# The upload actions against real FTP, SSH and storage servers on this machine.
qv_add_test(test_upload_actions DBUS
  SOURCES
    ${CMAKE_SOURCE_DIR}/tests/tasks/TaskTestSupport.cpp ${CMAKE_SOURCE_DIR}/tests/tasks/TaskTestSupport.h
    ${CMAKE_CURRENT_LIST_DIR}/UploadServers.cpp ${CMAKE_CURRENT_LIST_DIR}/UploadServers.h
    ${CMAKE_CURRENT_LIST_DIR}/UploadActionsTest.cpp
  LIBS qv_config)
add_dependencies(test_upload_actions qv_resources)
# Panels that run the action's own script: authorisation steps and connection tests. A case runs a
# dozen scripts or more under each language, which a loaded two-core machine takes minutes over.
qv_add_test(test_panel_tasks TIMEOUT 300
  SOURCES
    ${CMAKE_SOURCE_DIR}/tests/tasks/TaskTestSupport.cpp ${CMAKE_SOURCE_DIR}/tests/tasks/TaskTestSupport.h
    ${CMAKE_CURRENT_LIST_DIR}/PanelTasksTest.cpp
  LIBS qv_config)
add_dependencies(test_panel_tasks qv_resources)
