# The debug console window with real tasks through the real script runner.
qv_add_test(test_debug_console
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/DebugConsoleControllerTest.cpp
    ${CMAKE_SOURCE_DIR}/tests/tasks/TaskTestSupport.cpp ${CMAKE_SOURCE_DIR}/tests/tasks/TaskTestSupport.h
  LIBS qv_console)
target_include_directories(test_debug_console PRIVATE ${CMAKE_SOURCE_DIR}/tests/tasks)
add_dependencies(test_debug_console qv_resources)
