# The add-action menu's rebuild (prepareActionMenu) for 20, 100 and 500 actions, against a grid
# rebuild of 100 tiles.
add_executable(bench_add_action_menu ${CMAKE_CURRENT_LIST_DIR}/AddActionMenuBench.cpp)
target_link_libraries(bench_add_action_menu PRIVATE qv_config)
add_dependencies(bench_add_action_menu qv_resources)
qv_add_bench_run(bench_add_action_menu)
