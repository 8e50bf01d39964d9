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
