# The downloader streaming a 50 MB catalogue archive into its file: memory growth while it arrives.
add_executable(bench_catalogue_download ${CMAKE_CURRENT_LIST_DIR}/CatalogueDownloadBench.cpp)
target_link_libraries(bench_catalogue_download PRIVATE qv_actions Qt6::Network)
qv_add_bench_run(bench_catalogue_download)
