# The Stash Line over the real grid and events view; then with the desktop (a file manager on a
# private bus) and the real script runner.
qv_add_test(test_stashline
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/GridTestSupport.cpp ${CMAKE_CURRENT_LIST_DIR}/GridTestSupport.h
    ${CMAKE_CURRENT_LIST_DIR}/StashlineTest.cpp
  LIBS qv_stashline)
add_dependencies(test_stashline qv_resources)
qv_add_test(test_stashline_desktop DBUS
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/StashlineDesktopTest.cpp ${CMAKE_CURRENT_LIST_DIR}/FakeFileManager.h
    ${CMAKE_SOURCE_DIR}/tests/tasks/TaskTestSupport.cpp ${CMAKE_SOURCE_DIR}/tests/tasks/TaskTestSupport.h
  LIBS qv_stashline)
target_include_directories(test_stashline_desktop PRIVATE ${CMAKE_SOURCE_DIR}/tests/tasks)
add_dependencies(test_stashline_desktop qv_resources)
