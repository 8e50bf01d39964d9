# The welcome window's web engine started as a user's start does it, then an action through the real runner.
add_executable(test_welcome_sandbox ${CMAKE_CURRENT_LIST_DIR}/WelcomeSandboxTest.cpp
  ${CMAKE_SOURCE_DIR}/tests/tasks/TaskTestSupport.cpp ${CMAKE_SOURCE_DIR}/src/app/SanitizerOptions.cpp)
target_include_directories(test_welcome_sandbox PRIVATE ${CMAKE_SOURCE_DIR}/tests/tasks)
target_link_libraries(test_welcome_sandbox PRIVATE qv_testsupport qv_app)
add_dependencies(test_welcome_sandbox qv_resources quorvane-web)
gtest_discover_tests(test_welcome_sandbox DISCOVERY_TIMEOUT 60 DISCOVERY_MODE PRE_TEST
  PROPERTIES ENVIRONMENT QT_QPA_PLATFORM=offscreen TIMEOUT 120)
