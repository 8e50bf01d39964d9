# The real program idle against a bare Qt tray program: CPU time and wake-ups over a minute; run
# inside the X server and tray wrapper (see the source's head).
add_executable(bench_bare_tray ${CMAKE_CURRENT_LIST_DIR}/BareTray.cpp)
target_link_libraries(bench_bare_tray PRIVATE Qt6::Widgets)
add_executable(bench_idle ${CMAKE_CURRENT_LIST_DIR}/IdleBench.cpp)
target_link_libraries(bench_idle PRIVATE qv_app qv_grid PkgConfig::XCB)
add_dependencies(bench_idle quorvane bench_bare_tray qv_resources)
# Without a session bus of the caller: it starts its own.
qv_add_bench_run(bench_idle WRAPPERS ${QV_BENCH_XVFB})
if(TEST bench_idle.short)
  set_property(TEST bench_idle.short APPEND PROPERTY ENVIRONMENT DBUS_SESSION_BUS_ADDRESS=)
endif()
