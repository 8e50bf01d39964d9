# 200 MB through the FTP and bucket upload actions against curl to the same local servers, with the
# script's peak memory.
add_executable(bench_uploads ${CMAKE_CURRENT_LIST_DIR}/UploadsBench.cpp)
target_link_libraries(bench_uploads PRIVATE qv_config)
target_compile_definitions(bench_uploads PRIVATE QV_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
add_dependencies(bench_uploads qv_resources)
qv_add_bench_run(bench_uploads)
