# Runs at install time, with QV_DESKTOP_FILES (the shipped desktop files) set: writes the desktop
# entries, the file managers' context-menu actions and the D-Bus activation file with the installed
# program's path in their commands, installs them with the MIME package and the icon, then refreshes
# the desktop's databases unless the install goes into a DESTDIR. Nothing is written into the build
# folder, so that an install run as root leaves nothing there that the user can't remove.
include(${CMAKE_CURRENT_LIST_DIR}/DesktopDatabases.cmake)

set(_qv_program "${CMAKE_INSTALL_PREFIX}/bin/quorvane")
# Plain when it can be, since simple Exec readers split at spaces and take quotes as part of the name.
if(_qv_program MATCHES "[^A-Za-z0-9_./+,:@=-]")
  set(_qv_escaped "${_qv_program}")
  foreach(c "\\" "\"" "`" "$")
    string(REPLACE "${c}" "\\${c}" _qv_escaped "${_qv_escaped}")
  endforeach()
  set(_qv_bus_exec "\"${_qv_escaped}\"")
  # A desktop entry's string value escapes its backslashes once more, its line breaks as "\n", and "%"
  # is a field code.
  string(REPLACE "\\" "\\\\" _qv_entry_exec "${_qv_bus_exec}")
  string(REPLACE "\n" "\\n" _qv_entry_exec "${_qv_entry_exec}")
  string(REPLACE "%" "%%" _qv_entry_exec "${_qv_entry_exec}")
else()
  set(_qv_bus_exec "${_qv_program}")
  set(_qv_entry_exec "${_qv_program}")
endif()
# The shell script names the program in single quotes.
string(REPLACE "'" "'\\''" _qv_script_program "${_qv_program}")

set(_qv_staging "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")

# Each shipped file with its place under the prefix; "Exec=quorvane " becomes the installed program.
set(_qv_files
  "quorvane.desktop|share/applications"
  "file-manager/quorvane-run-action.desktop|share/file-manager/actions"
  "file-manager/quorvane-run-action.nemo_action|share/nemo/actions"
  "file-manager/quorvane-run-action-servicemenu.desktop|share/kio/servicemenus")
foreach(pair ${_qv_files})
  string(REPLACE "|" ";" pair "${pair}")
  list(GET pair 0 source)
  list(GET pair 1 folder)
  file(READ "${QV_DESKTOP_FILES}/${source}" _qv_text)
  string(REPLACE "\nExec=quorvane " "\nExec=${_qv_entry_exec} " _qv_text "${_qv_text}")
  get_filename_component(name "${source}" NAME)
  message(STATUS "Installing: ${_qv_staging}/${folder}/${name}")
  file(MAKE_DIRECTORY "${_qv_staging}/${folder}")
  file(WRITE "${_qv_staging}/${folder}/${name}" "${_qv_text}")
endforeach()
# Dolphin reads a service menu outside the system's folders only when it may be run.
file(CHMOD "${_qv_staging}/share/kio/servicemenus/quorvane-run-action-servicemenu.desktop"
  PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# Nautilus reads scripts only from the user's own data folder: installed there for a user install.
set(_qv_user_data "$ENV{XDG_DATA_HOME}")
if(_qv_user_data STREQUAL "")
  set(_qv_user_data "$ENV{HOME}/.local/share")
endif()
if("${CMAKE_INSTALL_PREFIX}/share" STREQUAL "${_qv_user_data}")
  file(READ "${QV_DESKTOP_FILES}/file-manager/Choose Quorvane Action" _qv_text)
  string(REPLACE "\nexec quorvane " "\nexec '${_qv_script_program}' " _qv_text "${_qv_text}")
  set(_qv_script "${_qv_staging}/share/nautilus/scripts/Choose Quorvane Action")
  message(STATUS "Installing: ${_qv_script}")
  file(MAKE_DIRECTORY "${_qv_staging}/share/nautilus/scripts")
  file(WRITE "${_qv_script}" "${_qv_text}")
  file(CHMOD "${_qv_script}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ
    WORLD_EXECUTE)
endif()

file(MAKE_DIRECTORY "${_qv_staging}/share/dbus-1/services")
message(STATUS "Installing: ${_qv_staging}/share/dbus-1/services/com.belmoxa.Quorvane3.service")
file(WRITE "${_qv_staging}/share/dbus-1/services/com.belmoxa.Quorvane3.service"
  "[D-BUS Service]\nName=com.belmoxa.Quorvane3\nExec=${_qv_bus_exec}\n")
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/share/mime/packages" TYPE FILE
  FILES "${QV_DESKTOP_FILES}/quorvane-mime.xml")
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/share/icons/hicolor/scalable/apps" TYPE FILE
  FILES "${QV_DESKTOP_FILES}/quorvane.svg")

if("$ENV{DESTDIR}" STREQUAL "")
  qv_refresh_desktop_databases("${CMAKE_INSTALL_PREFIX}/share")
endif()
