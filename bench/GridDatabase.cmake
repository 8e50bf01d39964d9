# Loading and updating grid actions against the bare SQLite statements.
add_executable(bench_grid_database ${CMAKE_CURRENT_LIST_DIR}/GridDatabaseBench.cpp)
target_link_libraries(bench_grid_database PRIVATE qv_actions)
qv_add_bench_run(bench_grid_database)
