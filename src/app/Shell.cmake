# The application shell's windows and menus: preferences, the gear menu and the global hot key, on top
# of the grid and the debug console.
add_library(qv_shell STATIC
  ${CMAKE_CURRENT_LIST_DIR}/HotKeys.cpp ${CMAKE_CURRENT_LIST_DIR}/HotKeys.h
  ${CMAKE_CURRENT_LIST_DIR}/PreferencesController.cpp ${CMAKE_CURRENT_LIST_DIR}/PreferencesController.h
  ${CMAKE_CURRENT_LIST_DIR}/PreferencesController.ui
  ${CMAKE_CURRENT_LIST_DIR}/SettingsMenuController.cpp ${CMAKE_CURRENT_LIST_DIR}/SettingsMenuController.h
  ${CMAKE_CURRENT_LIST_DIR}/ShortcutRecorder.cpp ${CMAKE_CURRENT_LIST_DIR}/ShortcutRecorder.h)
target_include_directories(qv_shell PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(qv_shell PUBLIC qv_app qv_grid qv_console Qt6::Widgets)
# The User Actions pane of the preferences window.
target_sources(qv_shell PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/UserActionsController.cpp ${CMAKE_CURRENT_LIST_DIR}/UserActionsController.h
  ${CMAKE_CURRENT_LIST_DIR}/UserActionsController.ui
  ${CMAKE_CURRENT_LIST_DIR}/UserActionsTable.cpp ${CMAKE_CURRENT_LIST_DIR}/UserActionsTable.h)
# The Updates pane of the preferences window; the build number is the packager's to set.
set(QV_BUILD_NUMBER "1" CACHE STRING "The build number the Updates pane shows beside the version")
target_sources(qv_shell PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/UpdatesController.cpp ${CMAKE_CURRENT_LIST_DIR}/UpdatesController.h
  ${CMAKE_CURRENT_LIST_DIR}/UpdatesController.ui)
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/UpdatesController.cpp PROPERTIES
  COMPILE_DEFINITIONS QV_BUILD_NUMBER="${QV_BUILD_NUMBER}")
