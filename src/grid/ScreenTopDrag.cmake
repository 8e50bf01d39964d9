# The drop area at the top of the screen that shows while another program drags, and the no-op
# dock-drag catcher it calls.
add_library(qv_screen_top_drag STATIC
  ${CMAKE_CURRENT_LIST_DIR}/CheckStacksPasteboardWindowController.h
  ${CMAKE_CURRENT_LIST_DIR}/ScreenTopDragView.cpp ${CMAKE_CURRENT_LIST_DIR}/ScreenTopDragView.h
  ${CMAKE_CURRENT_LIST_DIR}/ScreenTopDragWindow.cpp ${CMAKE_CURRENT_LIST_DIR}/ScreenTopDragWindow.h
  ${CMAKE_CURRENT_LIST_DIR}/ScreenTopDragWindowController.cpp ${CMAKE_CURRENT_LIST_DIR}/ScreenTopDragWindowController.h
)
target_include_directories(qv_screen_top_drag PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(qv_screen_top_drag PUBLIC qv_grid qv_grid_cells qv_tasks qv_support qv_layers qv_platform Qt6::Widgets)
