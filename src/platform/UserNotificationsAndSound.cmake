# User notifications (org.freedesktop.Notifications) and the program's named sounds.
target_sources(qv_platform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/LoadableModules.cpp ${CMAKE_CURRENT_LIST_DIR}/LoadableModules.h
  ${CMAKE_CURRENT_LIST_DIR}/Sound.cpp ${CMAKE_CURRENT_LIST_DIR}/Sound.h
  ${CMAKE_CURRENT_LIST_DIR}/UserNotificationCenter.cpp ${CMAKE_CURRENT_LIST_DIR}/UserNotificationCenter.h)

# The sound module: QSoundEffect on the multimedia library, loaded at the first sound.
qv_add_loadable_module(quorvane-sound
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/sound/MultimediaSoundModule.cpp ${CMAKE_CURRENT_LIST_DIR}/Sound.h
  LIBS Qt6::Core Qt6::Multimedia)

# The two sounds are made at build time and staged with the resources in "Sounds".
add_executable(qv_make_sounds ${CMAKE_CURRENT_LIST_DIR}/tools/make_sounds.cpp)
set_target_properties(qv_make_sounds PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)
add_custom_command(
  OUTPUT ${QV_STAGED_RESOURCES}/Sounds/GridDrop.wav ${QV_STAGED_RESOURCES}/Sounds/TaskFinished.wav
  COMMAND ${CMAKE_COMMAND} -E make_directory ${QV_STAGED_RESOURCES}/Sounds
  COMMAND qv_make_sounds ${QV_STAGED_RESOURCES}/Sounds
  DEPENDS qv_make_sounds
  COMMENT "Making the sounds")
add_custom_target(qv_sounds ALL
  DEPENDS ${QV_STAGED_RESOURCES}/Sounds/GridDrop.wav ${QV_STAGED_RESOURCES}/Sounds/TaskFinished.wav)
add_dependencies(qv_platform qv_sounds)
install(FILES ${QV_STAGED_RESOURCES}/Sounds/GridDrop.wav ${QV_STAGED_RESOURCES}/Sounds/TaskFinished.wav
  DESTINATION share/quorvane/Sounds)
