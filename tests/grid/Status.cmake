qv_add_test(test_status
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/StatusItemViewTest.cpp
  LIBS qv_status)
