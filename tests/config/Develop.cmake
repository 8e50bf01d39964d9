# The Develop Action window over the shipped templates, with the new actions run by the real runner.
qv_add_test(test_develop_action
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/DevelopActionTest.cpp
    ${CMAKE_SOURCE_DIR}/tests/tasks/TaskTestSupport.cpp ${CMAKE_SOURCE_DIR}/tests/tasks/TaskTestSupport.h
  LIBS qv_config qv_tasks)
add_dependencies(test_develop_action qv_resources)
