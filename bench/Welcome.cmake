# The welcome window against a bare web view loading the same page.
find_package(Qt6 6.4 REQUIRED COMPONENTS WebEngineWidgets)
add_executable(bench_welcome ${CMAKE_CURRENT_LIST_DIR}/WelcomeBench.cpp)
target_link_libraries(bench_welcome PRIVATE qv_app Qt6::WebEngineWidgets)
add_dependencies(bench_welcome qv_resources quorvane-web)
qv_add_bench_run(bench_welcome)
