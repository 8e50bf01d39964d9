# The view over the grid that takes drags: the tile under the pointer, highlights, the modifier
# badge, the special-actions hover and drops handed to the events handler.
add_library(qv_events_view STATIC
  ${CMAKE_CURRENT_LIST_DIR}/EventsView.cpp ${CMAKE_CURRENT_LIST_DIR}/EventsView.h
)
target_include_directories(qv_events_view PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(qv_events_view PUBLIC qv_grid qv_grid_cells qv_tasks qv_actions qv_support qv_layers Qt6::Widgets)
