if(NOT DEFINED QV_XVFB_TRAY)
  set(QV_XVFB_TRAY ${CMAKE_SOURCE_DIR}/tests/with-xvfb-tray.sh)
endif()
# The whole program end to end: the real `quorvane` under Xvfb with a tray host, a second start
# handing it its arguments, and a real drag from another X client onto a tile; and one tour through
# every window from a fresh home folder to the quit, with a screenshot per step.
add_executable(qv_end_to_end_helper ${CMAKE_CURRENT_LIST_DIR}/helpers/EndToEndHelper.cpp)
target_link_libraries(qv_end_to_end_helper PRIVATE Qt6::Widgets PkgConfig::XCB)

add_executable(test_end_to_end ${CMAKE_CURRENT_LIST_DIR}/EndToEndTest.cpp ${CMAKE_CURRENT_LIST_DIR}/TourTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DesktopEndToEndTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/StartupEndToEndTest.cpp ${CMAKE_CURRENT_LIST_DIR}/PanelEndToEndTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/EndToEndSupport.cpp ${CMAKE_CURRENT_LIST_DIR}/EndToEndSupport.h
  ${CMAKE_SOURCE_DIR}/tests/actions/TestArchive.cpp ${CMAKE_SOURCE_DIR}/tests/actions/TestArchive.h)
target_include_directories(test_end_to_end PRIVATE ${CMAKE_SOURCE_DIR}/tests/actions)
target_link_libraries(test_end_to_end PRIVATE qv_testsupport qv_status qv_shell qv_stashline qv_config PkgConfig::XCB)
add_dependencies(test_end_to_end quorvane overask qv_end_to_end_helper qv_resources)
# A private session bus (nothing reaches the desktop's), then the X server with its tray.
set_target_properties(test_end_to_end PROPERTIES CROSSCOMPILING_EMULATOR
  "${CMAKE_SOURCE_DIR}/tests/with-session-bus.sh;${QV_XVFB_TRAY}")
gtest_discover_tests(test_end_to_end DISCOVERY_TIMEOUT 60 DISCOVERY_MODE PRE_TEST
  TEST_FILTER "-BottomPanel*:TourTest.*:TaskBar*" PROPERTIES LABELS e2e TIMEOUT 300)
# The tour walks through every window in one test: a few minutes in the sanitizer build on a busy machine.
gtest_discover_tests(test_end_to_end DISCOVERY_TIMEOUT 60 DISCOVERY_MODE PRE_TEST TEST_FILTER "TourTest.*"
  PROPERTIES LABELS e2e TIMEOUT 600)
# The same program with the tray along the bottom edge of the screen.
gtest_discover_tests(test_end_to_end DISCOVERY_TIMEOUT 60 DISCOVERY_MODE PRE_TEST TEST_FILTER "BottomPanel*"
  TEST_SUFFIX .bottomPanel PROPERTIES LABELS e2e TIMEOUT 300 ENVIRONMENT QV_TRAY_EDGE=bottom)
# Under a window manager, which lists the windows it manages as a task bar reads them.
gtest_discover_tests(test_end_to_end DISCOVERY_TIMEOUT 60 DISCOVERY_MODE PRE_TEST TEST_FILTER "TaskBar*"
  TEST_SUFFIX .openbox PROPERTIES LABELS e2e TIMEOUT 300 ENVIRONMENT QV_WINDOW_MANAGER=openbox)
