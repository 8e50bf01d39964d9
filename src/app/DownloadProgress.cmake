# The progress window of unpacking and catalogue downloads; the action library reaches it through
# DownloadProgressWindow, so that library stays free of widgets.
add_library(qv_progress_window STATIC
  ${CMAKE_CURRENT_LIST_DIR}/DownloadProgressWindowController.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DownloadProgressWindowController.h
  ${CMAKE_CURRENT_LIST_DIR}/DownloadProgressWindowController.ui)
target_include_directories(qv_progress_window PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(qv_progress_window PUBLIC qv_actions Qt6::Widgets)
