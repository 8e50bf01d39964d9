qv_add_test(test_app_startup
  SOURCES InitialDefaultsTest.cpp LaunchAtLoginTest.cpp OpenRequestHandlerTest.cpp StoreEditionMigrationTest.cpp
          DesktopIntegrationTest.cpp AppDelegateTest.cpp
  LIBS qv_app)
# The tests read the staged resources beside bin/.
add_dependencies(test_app_startup qv_resources)
