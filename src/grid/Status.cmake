# The status item: its tray icon or own window, the animated view drawn into images, and the
# watcher of the pointer's screen.
add_library(qv_status STATIC
  ${CMAKE_CURRENT_LIST_DIR}/DetectMouseChangedScreen.cpp ${CMAKE_CURRENT_LIST_DIR}/DetectMouseChangedScreen.h
  ${CMAKE_CURRENT_LIST_DIR}/StatusItem.cpp ${CMAKE_CURRENT_LIST_DIR}/StatusItem.h
  ${CMAKE_CURRENT_LIST_DIR}/StatusItemView.cpp ${CMAKE_CURRENT_LIST_DIR}/StatusItemView.h
  ${CMAKE_CURRENT_LIST_DIR}/StatusItemWindow.cpp ${CMAKE_CURRENT_LIST_DIR}/StatusItemWindow.h
)
target_include_directories(qv_status PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(qv_status PUBLIC qv_grid qv_grid_cells qv_tasks qv_support qv_platform Qt6::Widgets)
