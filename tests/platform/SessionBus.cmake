# The tests' private session bus itself: what can be started on it.
qv_add_test(test_session_bus DBUS
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/SessionBusTest.cpp
  LIBS qv_platform)
