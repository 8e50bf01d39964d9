# Moving tiles by dragging them, over the real grid, events view and image window.
qv_add_test(test_reorder
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/GridTestSupport.cpp ${CMAKE_CURRENT_LIST_DIR}/GridTestSupport.h
    ${CMAKE_CURRENT_LIST_DIR}/ReorderTest.cpp
  LIBS qv_drag_reorder)
add_dependencies(test_reorder qv_resources)
