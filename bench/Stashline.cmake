# The Stash Line's main-thread time: adding 500 files to a shelf, and saving and rebuilding 100 shelves.
add_executable(bench_stashline ${CMAKE_CURRENT_LIST_DIR}/StashlineBench.cpp)
target_link_libraries(bench_stashline PRIVATE qv_stashline)
add_dependencies(bench_stashline qv_resources)
qv_add_bench_run(bench_stashline)
