add_executable(qv_startup_helper helpers/StartupHelper.cpp)
target_link_libraries(qv_startup_helper PRIVATE qv_platform)
qv_add_test(test_platform_startup
  SOURCES SingleInstanceTest.cpp LoginItemTest.cpp CrashReporterTest.cpp SoftwareUpdaterTest.cpp
          DefaultApplicationTest.cpp UrlSchemeRegistrationTest.cpp ${CMAKE_SOURCE_DIR}/src/app/SanitizerOptions.cpp
  LIBS qv_platform)
# The scheme's registration reads the staged desktop entry and MIME package.
add_dependencies(test_platform_startup qv_startup_helper qv_resources)
