# Runs at install time, with QV_DESKTOP_FILES (the shipped desktop files) and QV_DESKTOP_STAGING (a
# folder of the build) set: writes the desktop entries and the D-Bus activation file with the
# installed program's path in their commands, installs them with the MIME package and the icon, then
# refreshes the desktop's databases unless the install goes into a DESTDIR.
include(${CMAKE_CURRENT_LIST_DIR}/DesktopDatabases.cmake)

set(_qv_program "${CMAKE_INSTALL_PREFIX}/bin/quorvane")
# Plain when it can be, since simple Exec readers split at spaces and take quotes as part of the name.
if(_qv_program MATCHES "[^A-Za-z0-9_./+,:@=-]")
  set(_qv_escaped "${_qv_program}")
  foreach(c "\\" "\"" "`" "$")
    string(REPLACE "${c}" "\\${c}" _qv_escaped "${_qv_escaped}")
  endforeach()
  set(_qv_bus_exec "\"${_qv_escaped}\"")
  # A desktop entry's string value escapes its backslashes once more, and "%" is a field code.
  string(REPLACE "\\" "\\\\" _qv_entry_exec "${_qv_bus_exec}")
  string(REPLACE "%" "%%" _qv_entry_exec "${_qv_entry_exec}")
else()
  set(_qv_bus_exec "${_qv_program}")
  set(_qv_entry_exec "${_qv_program}")
endif()

# One staging folder per prefix, so that installs into two places don't share files.
string(MD5 _qv_key "${CMAKE_INSTALL_PREFIX}")
set(_qv_staging "${QV_DESKTOP_STAGING}/${_qv_key}")
file(MAKE_DIRECTORY "${_qv_staging}")
foreach(entry quorvane.desktop quorvane-run-action.desktop)
  file(READ "${QV_DESKTOP_FILES}/${entry}" _qv_text)
  string(REPLACE "\nExec=quorvane " "\nExec=${_qv_entry_exec} " _qv_text "${_qv_text}")
  file(WRITE "${_qv_staging}/${entry}" "${_qv_text}")
endforeach()
file(WRITE "${_qv_staging}/com.belmoxa.Quorvane3.service"
  "[D-BUS Service]\nName=com.belmoxa.Quorvane3\nExec=${_qv_bus_exec}\n")

file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/share/applications" TYPE FILE
  FILES "${_qv_staging}/quorvane.desktop" "${_qv_staging}/quorvane-run-action.desktop")
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/share/dbus-1/services" TYPE FILE
  FILES "${_qv_staging}/com.belmoxa.Quorvane3.service")
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/share/mime/packages" TYPE FILE
  FILES "${QV_DESKTOP_FILES}/quorvane-mime.xml")
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/share/icons/hicolor/scalable/apps" TYPE FILE
  FILES "${QV_DESKTOP_FILES}/quorvane.svg")

if("$ENV{DESTDIR}" STREQUAL "")
  qv_refresh_desktop_databases("${CMAKE_INSTALL_PREFIX}/share")
endif()
