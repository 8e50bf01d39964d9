qv_add_test(test_grid_cells
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/CellsTestSupport.h ${CMAKE_CURRENT_LIST_DIR}/ActionLayerTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TaskRowsTest.cpp ${CMAKE_CURRENT_LIST_DIR}/GridImagesTest.cpp
  LIBS qv_grid_cells)
# The tiles load the shipped images and internal actions.
add_dependencies(test_grid_cells qv_resources)
