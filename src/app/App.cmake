# The application shell's library: start-up pieces that need no widgets of the grid or the task engine.
add_library(qv_app STATIC
  ${CMAKE_CURRENT_LIST_DIR}/AlreadyRunning.cpp ${CMAKE_CURRENT_LIST_DIR}/AlreadyRunning.h
  ${CMAKE_CURRENT_LIST_DIR}/InitialDefaults.cpp ${CMAKE_CURRENT_LIST_DIR}/InitialDefaults.h
  ${CMAKE_CURRENT_LIST_DIR}/LaunchArguments.cpp ${CMAKE_CURRENT_LIST_DIR}/LaunchArguments.h
  ${CMAKE_CURRENT_LIST_DIR}/LaunchAtLogin.cpp ${CMAKE_CURRENT_LIST_DIR}/LaunchAtLogin.h
  ${CMAKE_CURRENT_LIST_DIR}/OpenRequestHandler.cpp ${CMAKE_CURRENT_LIST_DIR}/OpenRequestHandler.h
  ${CMAKE_CURRENT_LIST_DIR}/ProgramIcon.cpp ${CMAKE_CURRENT_LIST_DIR}/ProgramIcon.h
  ${CMAKE_CURRENT_LIST_DIR}/PropertyList.cpp ${CMAKE_CURRENT_LIST_DIR}/PropertyList.h
  ${CMAKE_CURRENT_LIST_DIR}/StoreEditionMigration.cpp ${CMAKE_CURRENT_LIST_DIR}/StoreEditionMigration.h
  ${CMAKE_CURRENT_LIST_DIR}/UndecodableNames.cpp ${CMAKE_CURRENT_LIST_DIR}/UndecodableNames.h
)
target_include_directories(qv_app PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(qv_app PUBLIC qv_platform)

# The program's icon (the desktop entry's picture) rendered for its windows into the staged images.
set(QV_PROGRAM_ICONS ${QV_STAGED_RESOURCES}/images/quorvane.png ${QV_STAGED_RESOURCES}/images/quorvane@2x.png)
add_custom_command(
  OUTPUT ${QV_PROGRAM_ICONS}
  COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0
    $<TARGET_FILE:qv_render_images> ${CMAKE_SOURCE_DIR}/resources/files ${QV_STAGED_RESOURCES}/images
  DEPENDS qv_render_images ${CMAKE_SOURCE_DIR}/resources/files/quorvane.svg
  COMMENT "Rendering the program's icon")
add_custom_target(qv_program_icons ALL DEPENDS ${QV_PROGRAM_ICONS})
install(FILES ${QV_PROGRAM_ICONS} DESTINATION share/quorvane/images)
add_dependencies(qv_app qv_program_icons)

# The desktop's view of the program: its launcher with the "quorvane://" handler, the file managers'
# context-menu actions for the Services request, the D-Bus activation file, the types of action scripts
# and bundles and the icon. The commands name the installed program, so they are written at install time.
install(CODE "set(QV_DESKTOP_FILES [[${CMAKE_SOURCE_DIR}/resources/files]])
set(QV_DESKTOP_FILES_TOOL [[$<TARGET_FILE:quorvane-desktop-files>]])
include([[${CMAKE_SOURCE_DIR}/cmake/InstallDesktopFiles.cmake]])")
