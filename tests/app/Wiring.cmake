# The program's own wiring, made as the program makes it: every hook its parts leave open is set.
# The private session bus keeps the Services provider off the desktop's bus.
qv_add_test(test_app_wiring SOURCES ${CMAKE_CURRENT_LIST_DIR}/WiringTest.cpp ${CMAKE_CURRENT_LIST_DIR}/WindowKeysTest.cpp
  LIBS qv_main DBUS)
add_dependencies(test_app_wiring qv_resources)
