# The built-in actions on a private session bus (the Services entries, notifications): Recently
# Shared, e-mail sharing with a stub mail program, the URL shortener against a local HTTP server.
qv_add_test(test_builtin DBUS
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/RecentlySharedTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SharingServiceActionsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ShortenURLTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ServiceHandlerTest.cpp ${CMAKE_CURRENT_LIST_DIR}/BusCall.h
    ${CMAKE_SOURCE_DIR}/tests/grid/GridTestSupport.cpp ${CMAKE_SOURCE_DIR}/tests/grid/GridTestSupport.h
    ${CMAKE_SOURCE_DIR}/tests/tasks/TaskTestSupport.cpp ${CMAKE_SOURCE_DIR}/tests/tasks/TaskTestSupport.h
    ${CMAKE_SOURCE_DIR}/tests/tasks/FakeNotificationServer.cpp ${CMAKE_SOURCE_DIR}/tests/tasks/FakeNotificationServer.h
  LIBS qv_builtin)
target_include_directories(test_builtin PRIVATE ${CMAKE_SOURCE_DIR}/tests/grid ${CMAKE_SOURCE_DIR}/tests/tasks)
add_dependencies(test_builtin qv_resources)
