# Names shown across the program's alerts, windows, menus, lists and status line, over its real parts.
qv_add_test(test_shown_names
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ShownNamesTest.cpp
          ${CMAKE_SOURCE_DIR}/tests/grid/GridTestSupport.cpp ${CMAKE_SOURCE_DIR}/tests/grid/GridTestSupport.h
  LIBS qv_main)
target_include_directories(test_shown_names PRIVATE ${CMAKE_SOURCE_DIR}/tests/grid)
add_dependencies(test_shown_names qv_resources)
