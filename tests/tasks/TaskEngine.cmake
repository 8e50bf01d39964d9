# The task engine: the output protocol and task rows on their own, then whole tasks through the real
# script runner with a notification server and keychain on a private bus.
qv_add_test(test_task_protocol
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/TaskOutputHandlerTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TaskStatusControllerTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TaskTestSupport.cpp ${CMAKE_CURRENT_LIST_DIR}/TaskTestSupport.h
  LIBS qv_tasks)
qv_add_test(test_task_runner
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/TaskRunnerTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TaskTestSupport.cpp ${CMAKE_CURRENT_LIST_DIR}/TaskTestSupport.h
  LIBS qv_tasks)
add_dependencies(test_task_runner qv_resources)
qv_add_test(test_task_end_to_end DBUS
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/TaskDescriptionTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TaskEndToEndTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/FakeNotificationServer.cpp ${CMAKE_CURRENT_LIST_DIR}/FakeNotificationServer.h
    ${CMAKE_CURRENT_LIST_DIR}/TaskTestSupport.cpp ${CMAKE_CURRENT_LIST_DIR}/TaskTestSupport.h
  LIBS qv_tasks)
add_dependencies(test_task_end_to_end qv_resources)
