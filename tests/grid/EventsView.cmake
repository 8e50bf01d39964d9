qv_add_test(test_events_view
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/GridTestSupport.cpp ${CMAKE_CURRENT_LIST_DIR}/GridTestSupport.h
    ${CMAKE_CURRENT_LIST_DIR}/EventsViewTest.cpp
  LIBS qv_events_view)
