qv_add_test(test_status
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/GridTestSupport.cpp ${CMAKE_CURRENT_LIST_DIR}/GridTestSupport.h
    ${CMAKE_CURRENT_LIST_DIR}/StatusItemViewTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/StatusItemTest.cpp
  LIBS qv_status)

# Two screens side by side: the offscreen platform reads them from a file named on the command line.
add_executable(test_status_screens ${CMAKE_CURRENT_LIST_DIR}/StatusItemScreensTest.cpp)
target_link_libraries(test_status_screens PRIVATE qv_testsupport qv_status)
gtest_discover_tests(test_status_screens DISCOVERY_TIMEOUT 60 DISCOVERY_MODE PRE_TEST
  EXTRA_ARGS -platform offscreen:configfile=${CMAKE_SOURCE_DIR}/tests/fixtures/screens/two-screens.json
  PROPERTIES ENVIRONMENT QT_QPA_PLATFORM=offscreen TIMEOUT 120)

# On a real X server with a tray host; the wrapper starts both (Xvfb, trayer) and stops them after.
add_executable(test_status_x11
  ${CMAKE_CURRENT_LIST_DIR}/GridTestSupport.cpp ${CMAKE_CURRENT_LIST_DIR}/GridTestSupport.h
  ${CMAKE_CURRENT_LIST_DIR}/StatusItemTrayTest.cpp)
target_link_libraries(test_status_x11 PRIVATE qv_testsupport qv_status)
set_target_properties(test_status_x11 PROPERTIES CROSSCOMPILING_EMULATOR ${CMAKE_SOURCE_DIR}/tests/with-xvfb-tray.sh)
gtest_discover_tests(test_status_x11 DISCOVERY_TIMEOUT 60 DISCOVERY_MODE PRE_TEST EXTRA_ARGS -platform xcb
  PROPERTIES LABELS x11 TIMEOUT 120)

# The program's panel windows on a real X server with a window manager, read back from another client.
add_executable(test_panel_windows_x11 ${CMAKE_CURRENT_LIST_DIR}/PanelWindowsX11Test.cpp)
target_link_libraries(test_panel_windows_x11 PRIVATE qv_testsupport qv_status qv_screen_top_drag qv_drag_reorder
  PkgConfig::XCB)
set_target_properties(test_panel_windows_x11 PROPERTIES CROSSCOMPILING_EMULATOR ${CMAKE_SOURCE_DIR}/tests/with-xvfb-tray.sh)
gtest_discover_tests(test_panel_windows_x11 DISCOVERY_TIMEOUT 60 DISCOVERY_MODE PRE_TEST EXTRA_ARGS -platform xcb
  PROPERTIES LABELS x11 TIMEOUT 120 ENVIRONMENT QV_WINDOW_MANAGER=openbox)
