qv_add_test(test_grid
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/GridTestSupport.cpp ${CMAKE_CURRENT_LIST_DIR}/GridTestSupport.h
    ${CMAKE_CURRENT_LIST_DIR}/GridLayoutTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/GridControllerTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/GridWindowTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/GridRenderTest.cpp
  LIBS qv_grid)
# The grid loads the shipped images, defaults and initial database.
add_dependencies(test_grid qv_resources)
