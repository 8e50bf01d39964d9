# Moving a tile within its category by dragging it, with its floating image.
add_library(qv_drag_reorder STATIC
  ${CMAKE_CURRENT_LIST_DIR}/GridDragReorder.cpp ${CMAKE_CURRENT_LIST_DIR}/GridDragReorder.h
  ${CMAKE_CURRENT_LIST_DIR}/ZRWDragEffectManager.cpp ${CMAKE_CURRENT_LIST_DIR}/ZRWDragEffectManager.h
)
target_include_directories(qv_drag_reorder PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(qv_drag_reorder PUBLIC qv_events_view qv_grid qv_grid_cells qv_support qv_platform Qt6::Widgets)
