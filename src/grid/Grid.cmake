# The grid: controller, layout, windows, background and layers, over the tiles and task rows of
# qv_grid_cells.
add_library(qv_grid STATIC)
target_include_directories(qv_grid PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(qv_grid PUBLIC qv_grid_cells qv_tasks qv_actions qv_support qv_layers Qt6::Widgets)
target_sources(qv_grid PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/AddActionMenu.h
  ${CMAKE_CURRENT_LIST_DIR}/GridAnimation.cpp ${CMAKE_CURRENT_LIST_DIR}/GridAnimation.h
  ${CMAKE_CURRENT_LIST_DIR}/GridBackground.cpp ${CMAKE_CURRENT_LIST_DIR}/GridBackground.h
  ${CMAKE_CURRENT_LIST_DIR}/GridColumns.cpp ${CMAKE_CURRENT_LIST_DIR}/GridColumns.h
  ${CMAKE_CURRENT_LIST_DIR}/GridController.cpp ${CMAKE_CURRENT_LIST_DIR}/GridController.h
  ${CMAKE_CURRENT_LIST_DIR}/GridControllerHooks.cpp ${CMAKE_CURRENT_LIST_DIR}/GridControllerHooks.h
  ${CMAKE_CURRENT_LIST_DIR}/GridDivider.cpp ${CMAKE_CURRENT_LIST_DIR}/GridDivider.h
  ${CMAKE_CURRENT_LIST_DIR}/GridEventsWindow.cpp ${CMAKE_CURRENT_LIST_DIR}/GridEventsWindow.h
  ${CMAKE_CURRENT_LIST_DIR}/GridLayer.cpp ${CMAKE_CURRENT_LIST_DIR}/GridLayer.h
  ${CMAKE_CURRENT_LIST_DIR}/GridLayout.cpp ${CMAKE_CURRENT_LIST_DIR}/GridLayout.h
  ${CMAKE_CURRENT_LIST_DIR}/GridStatusMessageController.cpp ${CMAKE_CURRENT_LIST_DIR}/GridStatusMessageController.h
  ${CMAKE_CURRENT_LIST_DIR}/GridWindow.cpp ${CMAKE_CURRENT_LIST_DIR}/GridWindow.h
  ${CMAKE_CURRENT_LIST_DIR}/ImageDrawing.cpp ${CMAKE_CURRENT_LIST_DIR}/ImageDrawing.h
  ${CMAKE_CURRENT_LIST_DIR}/ScreenCoordinates.cpp ${CMAKE_CURRENT_LIST_DIR}/ScreenCoordinates.h
  ${CMAKE_CURRENT_LIST_DIR}/StatusItemFrameSource.h
  ${CMAKE_CURRENT_LIST_DIR}/TaskProgressAreaLayer.cpp ${CMAKE_CURRENT_LIST_DIR}/TaskProgressAreaLayer.h
  ${CMAKE_CURRENT_LIST_DIR}/TransparentWindow.cpp ${CMAKE_CURRENT_LIST_DIR}/TransparentWindow.h
)
