qv_add_test(test_config DBUS
  SOURCES
    ${CMAKE_SOURCE_DIR}/tests/actions/GridDataFixture.cpp ${CMAKE_SOURCE_DIR}/tests/actions/GridDataFixture.h
    ${CMAKE_CURRENT_LIST_DIR}/ConfigFixture.cpp ${CMAKE_CURRENT_LIST_DIR}/ConfigFixture.h
    ${CMAKE_CURRENT_LIST_DIR}/KeyringLock.cpp ${CMAKE_CURRENT_LIST_DIR}/KeyringLock.h
    ${CMAKE_CURRENT_LIST_DIR}/TestPanels.cpp ${CMAKE_CURRENT_LIST_DIR}/TestPanels.h
    ${CMAKE_CURRENT_LIST_DIR}/TestLoginOptionsView.ui
    ${CMAKE_CURRENT_LIST_DIR}/KeychainSaveTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ActionConfigTest.cpp
  LIBS qv_config Qt6::DBus)
qv_add_test(test_add_action
  SOURCES
    ${CMAKE_SOURCE_DIR}/tests/actions/GridDataFixture.cpp ${CMAKE_SOURCE_DIR}/tests/actions/GridDataFixture.h
    ${CMAKE_CURRENT_LIST_DIR}/AddActionMenuTest.cpp
  LIBS qv_config)
add_dependencies(test_add_action qv_resources)
qv_add_test(test_add_flow
  SOURCES
    ${CMAKE_SOURCE_DIR}/tests/grid/GridTestSupport.cpp ${CMAKE_SOURCE_DIR}/tests/grid/GridTestSupport.h
    ${CMAKE_CURRENT_LIST_DIR}/AddFlowTest.cpp
  LIBS qv_config)
add_dependencies(test_add_flow qv_resources)
