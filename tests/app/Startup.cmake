qv_add_test(test_app_startup
  SOURCES AlreadyRunningTest.cpp InitialDefaultsTest.cpp LaunchAtLoginTest.cpp OpenRequestHandlerTest.cpp
          StoreEditionMigrationTest.cpp
          DesktopIntegrationTest.cpp AppDelegateTest.cpp SetupScriptTest.cpp
  LIBS qv_app)
# The tests read the staged resources beside bin/.
add_dependencies(test_app_startup qv_resources)
# The welcome window on the real web engine, offscreen.
add_executable(test_welcome ${CMAKE_CURRENT_LIST_DIR}/WelcomeWindowTest.cpp ${CMAKE_SOURCE_DIR}/src/app/SanitizerOptions.cpp)
target_link_libraries(test_welcome PRIVATE qv_testsupport qv_app)
add_dependencies(test_welcome qv_resources quorvane-web)
gtest_discover_tests(test_welcome DISCOVERY_TIMEOUT 60 DISCOVERY_MODE PRE_TEST
  PROPERTIES ENVIRONMENT QT_QPA_PLATFORM=offscreen TIMEOUT 120)
