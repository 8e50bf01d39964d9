# The application shell on real widgets: the application object's shortcuts and modal fade-in, the
# status item's click, the preferences window, the gear menu and the shortcut recorder.
qv_add_test(test_app_shell
  SOURCES ApplicationQuorvaneTest.cpp PreferencesControllerTest.cpp SettingsMenuControllerTest.cpp
          ShortcutRecorderTest.cpp UserActionsControllerTest.cpp
          UpdatesControllerTest.cpp
          ${CMAKE_SOURCE_DIR}/tests/grid/GridTestSupport.cpp ${CMAKE_SOURCE_DIR}/tests/grid/GridTestSupport.h
  LIBS qv_shell)
target_include_directories(test_app_shell PRIVATE ${CMAKE_SOURCE_DIR}/tests/grid)
add_dependencies(test_app_shell qv_resources)
# The build number the Updates pane shows.
target_compile_definitions(test_app_shell PRIVATE QV_BUILD_NUMBER="${QV_BUILD_NUMBER}")
