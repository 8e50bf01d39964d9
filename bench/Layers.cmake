# Painting a grid-like layer tree against drawing the same images and texts directly, and the
# cost of constraint layout per layer.
add_executable(bench_layers ${CMAKE_CURRENT_LIST_DIR}/LayersBench.cpp)
target_link_libraries(bench_layers PRIVATE qv_layers benchmark::benchmark)
qv_add_bench_run(bench_layers)
