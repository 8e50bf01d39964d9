qv_add_test(test_overask
  SOURCES OveraskAppDelegateTest.cpp OveraskTruncationTest.cpp OveraskProgramTest.cpp
  LIBS qv_overask)
# The program test starts the real binary from bin/.
add_dependencies(test_overask overask)

# The real program on a real X server, driven with xdotool: the answer with standard output closed,
# and how the question looks for names with line breaks and direction overrides.
add_executable(test_overask_x11 ${CMAKE_CURRENT_LIST_DIR}/OveraskX11Test.cpp)
target_link_libraries(test_overask_x11 PRIVATE qv_testsupport Qt6::Widgets)
add_dependencies(test_overask_x11 overask)
set_target_properties(test_overask_x11 PROPERTIES CROSSCOMPILING_EMULATOR ${CMAKE_SOURCE_DIR}/tests/with-xvfb-tray.sh)
gtest_discover_tests(test_overask_x11 DISCOVERY_TIMEOUT 60 DISCOVERY_MODE PRE_TEST EXTRA_ARGS -platform xcb
  PROPERTIES LABELS x11 TIMEOUT 120)
