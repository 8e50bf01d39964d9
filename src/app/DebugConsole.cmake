# The debug console window of the task engine; the engine reaches it through DebugConsole, so that
# qv_tasks stays free of widgets.
add_library(qv_console STATIC
  ${CMAKE_CURRENT_LIST_DIR}/DebugConsoleController.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DebugConsoleController.h
  ${CMAKE_CURRENT_LIST_DIR}/DebugConsoleController.ui)
target_include_directories(qv_console PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(qv_console PUBLIC qv_tasks qv_config Qt6::Widgets)
