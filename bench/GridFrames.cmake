# Frames of the grid's open animation and of edit mode (every tile jiggling) for 20, 100 and 500 tiles.
add_executable(bench_grid_frames ${CMAKE_CURRENT_LIST_DIR}/GridFramesBench.cpp)
target_link_libraries(bench_grid_frames PRIVATE qv_grid)
add_dependencies(bench_grid_frames qv_resources)
qv_add_bench_run(bench_grid_frames)
