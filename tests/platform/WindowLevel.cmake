# Window levels on a real X server with a window manager (openbox), read back by X window id.
add_executable(test_window_level_x11 ${CMAKE_CURRENT_LIST_DIR}/WindowLevelX11Test.cpp)
target_link_libraries(test_window_level_x11 PRIVATE qv_testsupport qv_platform PkgConfig::XCB)
set_target_properties(test_window_level_x11 PROPERTIES CROSSCOMPILING_EMULATOR ${CMAKE_SOURCE_DIR}/tests/with-xvfb-tray.sh)
gtest_discover_tests(test_window_level_x11 DISCOVERY_TIMEOUT 60 DISCOVERY_MODE PRE_TEST EXTRA_ARGS -platform xcb
  PROPERTIES LABELS x11 TIMEOUT 120 ENVIRONMENT QV_WINDOW_MANAGER=openbox)
