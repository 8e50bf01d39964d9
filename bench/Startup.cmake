# Start-up of the real program (time to ready, idle memory with 50 tiles) against another tray program
# started the same way; run inside the X server and tray wrapper (see the source's head).
add_executable(bench_startup ${CMAKE_CURRENT_LIST_DIR}/StartupBench.cpp)
target_link_libraries(bench_startup PRIVATE qv_app)
add_dependencies(bench_startup quorvane qv_resources)
qv_add_bench_run(bench_startup WRAPPERS ${QV_BENCH_BUS} ${QV_BENCH_XVFB})
