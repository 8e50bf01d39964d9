# A tile's context menu: what keeps the tile from running and what may be done with it.
add_library(qv_tile_menu STATIC
  ${CMAKE_CURRENT_LIST_DIR}/GridActionMenu.cpp ${CMAKE_CURRENT_LIST_DIR}/GridActionMenu.h
)
target_include_directories(qv_tile_menu PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(qv_tile_menu PUBLIC qv_stashline qv_events_view qv_grid qv_grid_cells qv_platform Qt6::Widgets)
