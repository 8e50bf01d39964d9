# The program's top-level objects and the wiring between its parts, in a library of their own so that
# the wiring test builds exactly what the program builds.
add_library(qv_main STATIC
  ${CMAKE_CURRENT_LIST_DIR}/MainInterface.cpp ${CMAKE_CURRENT_LIST_DIR}/MainInterface.h)
target_include_directories(qv_main PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(qv_main PUBLIC qv_app qv_shell qv_builtin qv_config qv_grid qv_events_view qv_stashline qv_tile_menu qv_drag_reorder qv_status qv_screen_top_drag qv_console qv_progress_window Qt6::Widgets)
# The program itself: the application object, the single instance and the top-level objects.
add_executable(quorvane ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
target_link_libraries(quorvane PRIVATE qv_main)
# It finds its resources beside bin/ in the build tree.
add_dependencies(quorvane qv_resources)
install(TARGETS quorvane RUNTIME DESTINATION bin)
