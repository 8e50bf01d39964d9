# One pointer movement of a tile being moved: the search for its new index and the re-layout of its
# category, for 20, 100 and 500 tiles.
add_executable(bench_reorder ${CMAKE_CURRENT_LIST_DIR}/ReorderBench.cpp)
target_link_libraries(bench_reorder PRIVATE qv_drag_reorder)
add_dependencies(bench_reorder qv_resources)
qv_add_bench_run(bench_reorder)
