qv_add_test(test_events_view
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/GridTestSupport.cpp ${CMAKE_CURRENT_LIST_DIR}/GridTestSupport.h
    ${CMAKE_CURRENT_LIST_DIR}/EventsViewTest.cpp
  LIBS qv_events_view)
qv_add_test(test_grid_interaction
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/GridTestSupport.cpp ${CMAKE_CURRENT_LIST_DIR}/GridTestSupport.h
    ${CMAKE_CURRENT_LIST_DIR}/GridInteractionTest.cpp
  LIBS qv_events_view)
add_dependencies(test_grid_interaction qv_resources)
qv_add_test(test_grid_scroll
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/GridTestSupport.cpp ${CMAKE_CURRENT_LIST_DIR}/GridTestSupport.h
    ${CMAKE_CURRENT_LIST_DIR}/GridScrollTest.cpp
  LIBS qv_events_view)
add_dependencies(test_grid_scroll qv_resources)
