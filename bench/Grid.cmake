# A grid rebuild (prepareGrid) for 20, 100 and 500 tiles, per tile.
add_executable(bench_grid ${CMAKE_CURRENT_LIST_DIR}/GridBench.cpp)
target_link_libraries(bench_grid PRIVATE qv_grid)
add_dependencies(bench_grid qv_resources)
qv_add_bench_run(bench_grid)
