# The task engine against its floors: latency to the first command, command rate with
# acknowledgements, and the cost of a large plain output.
add_executable(bench_task_engine ${CMAKE_CURRENT_LIST_DIR}/TaskEngineBench.cpp)
target_link_libraries(bench_task_engine PRIVATE qv_console)
add_dependencies(bench_task_engine qv_resources)
qv_add_bench_run(bench_task_engine)
