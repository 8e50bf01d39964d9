# The add flow and the grid's add-action menu.
target_sources(qv_config PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/ActionPopupMenuItemView.cpp ${CMAKE_CURRENT_LIST_DIR}/ActionPopupMenuItemView.h
  ${CMAKE_CURRENT_LIST_DIR}/AddActionController.cpp ${CMAKE_CURRENT_LIST_DIR}/AddActionController.h
  ${CMAKE_CURRENT_LIST_DIR}/AddActionMenuController.cpp ${CMAKE_CURRENT_LIST_DIR}/AddActionMenuController.h
)
target_link_libraries(qv_config PUBLIC qv_events_view qv_grid)
