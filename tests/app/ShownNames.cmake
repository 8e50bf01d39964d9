# Names shown across the program's alerts, windows, menus, lists, notifications and status line, over its
# real parts; the notifications reach a server on a private session bus.
qv_add_test(test_shown_names DBUS
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ShownNamesTest.cpp
          ${CMAKE_SOURCE_DIR}/tests/grid/GridTestSupport.cpp ${CMAKE_SOURCE_DIR}/tests/grid/GridTestSupport.h
          ${CMAKE_SOURCE_DIR}/tests/tasks/FakeNotificationServer.cpp
          ${CMAKE_SOURCE_DIR}/tests/tasks/FakeNotificationServer.h
  LIBS qv_main)
target_include_directories(test_shown_names PRIVATE ${CMAKE_SOURCE_DIR}/tests/grid ${CMAKE_SOURCE_DIR}/tests/tasks)
add_dependencies(test_shown_names qv_resources)
