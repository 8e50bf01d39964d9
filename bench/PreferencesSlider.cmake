# The icon-size slider of the preferences moved from 64 to 128 over a grid of 100 tiles with 512-pixel
# icons: each step's relayout and one drawn frame.
add_executable(bench_preferences_slider ${CMAKE_CURRENT_LIST_DIR}/PreferencesSliderBench.cpp)
target_link_libraries(bench_preferences_slider PRIVATE qv_shell)
add_dependencies(bench_preferences_slider qv_resources)
qv_add_bench_run(bench_preferences_slider)
