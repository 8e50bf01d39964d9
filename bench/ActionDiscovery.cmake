# Discovery of installed actions against reading the same bytes without parsing.
add_executable(bench_action_discovery ${CMAKE_CURRENT_LIST_DIR}/ActionDiscoveryBench.cpp)
target_link_libraries(bench_action_discovery PRIVATE qv_actions)
qv_add_bench_run(bench_action_discovery)
