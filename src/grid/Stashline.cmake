# The Stash Line: shelves of files in the special section, their additions, drag out and removal.
add_library(qv_stashline STATIC
  ${CMAKE_CURRENT_LIST_DIR}/StashlineController.cpp ${CMAKE_CURRENT_LIST_DIR}/StashlineController.h
)
target_include_directories(qv_stashline PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(qv_stashline PUBLIC qv_events_view qv_grid qv_grid_cells qv_tasks qv_support qv_platform Qt6::Widgets)
