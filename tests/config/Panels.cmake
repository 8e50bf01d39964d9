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
