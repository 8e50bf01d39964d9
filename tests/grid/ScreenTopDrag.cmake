# The strip at the top of the screen, its state through a drag (a stand-in for the X server's drag
# watch, the fake clock) and its placement.
qv_add_test(test_screen_top_drag
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/GridTestSupport.cpp ${CMAKE_CURRENT_LIST_DIR}/GridTestSupport.h
    ${CMAKE_CURRENT_LIST_DIR}/ScreenTopDragTest.cpp
  LIBS qv_screen_top_drag)
