# The strip at the top of the screen, its state through a drag (a stand-in for the X server's drag
# watch, the fake clock), its placement, and the grid's tiles through a drag (the real events view).
qv_add_test(test_screen_top_drag
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/GridTestSupport.cpp ${CMAKE_CURRENT_LIST_DIR}/GridTestSupport.h
    ${CMAKE_CURRENT_LIST_DIR}/ScreenTopDragTest.cpp
  LIBS qv_screen_top_drag qv_events_view)
