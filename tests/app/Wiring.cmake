# The program's own wiring, made as the program makes it: every hook its parts leave open is set.
# The private session bus keeps the Services provider off the desktop's bus.
qv_add_test(test_app_wiring SOURCES ${CMAKE_CURRENT_LIST_DIR}/WiringTest.cpp ${CMAKE_CURRENT_LIST_DIR}/WindowKeysTest.cpp
  LIBS qv_main DBUS)
add_dependencies(test_app_wiring qv_resources)

# The same objects on a real X server with a tray host, inside a private session bus.
add_executable(test_app_wiring_x11 ${CMAKE_CURRENT_LIST_DIR}/WiringTrayTest.cpp)
target_link_libraries(test_app_wiring_x11 PRIVATE qv_testsupport qv_main)
add_dependencies(test_app_wiring_x11 qv_resources)
set_target_properties(test_app_wiring_x11 PROPERTIES CROSSCOMPILING_EMULATOR
  "${CMAKE_SOURCE_DIR}/tests/with-session-bus.sh;${CMAKE_SOURCE_DIR}/tests/with-xvfb-tray.sh")
gtest_discover_tests(test_app_wiring_x11 DISCOVERY_TIMEOUT 60 DISCOVERY_MODE PRE_TEST EXTRA_ARGS -platform xcb
  PROPERTIES LABELS x11 TIMEOUT 120)
