add_executable(qv_startup_helper helpers/StartupHelper.cpp)
target_link_libraries(qv_startup_helper PRIVATE qv_platform)
qv_add_test(test_platform_startup
  SOURCES CrashReporterTest.cpp ${CMAKE_SOURCE_DIR}/src/app/SanitizerOptions.cpp
  LIBS qv_platform)
add_dependencies(test_platform_startup qv_startup_helper)
