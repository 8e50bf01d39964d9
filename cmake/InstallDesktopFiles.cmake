# Runs at install time, with QV_DESKTOP_FILES (the shipped desktop files) and QV_DESKTOP_FILES_TOOL set:
# the tool writes the desktop entries, the file managers' context-menu actions and the D-Bus activation
# file with the installed program's path in their commands; the MIME package and the icon are installed
# as they are; then the desktop's databases are refreshed unless the install goes into a DESTDIR.
# Nothing is written into the build folder, so that an install run as root leaves nothing there that the
# user can't remove.
include(${CMAKE_CURRENT_LIST_DIR}/DesktopDatabases.cmake)

set(_qv_arguments write "${QV_DESKTOP_FILES}" "${CMAKE_INSTALL_PREFIX}" "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
# Nautilus reads scripts only from the user's own data folder: installed there for a user install.
set(_qv_user_data "$ENV{XDG_DATA_HOME}")
if(_qv_user_data STREQUAL "")
  set(_qv_user_data "$ENV{HOME}/.local/share")
endif()
if("${CMAKE_INSTALL_PREFIX}/share" STREQUAL "${_qv_user_data}")
  list(APPEND _qv_arguments nautilus)
endif()
execute_process(COMMAND "${QV_DESKTOP_FILES_TOOL}" ${_qv_arguments} RESULT_VARIABLE _qv_result)
if(NOT _qv_result EQUAL 0)
  message(FATAL_ERROR "The desktop files could not be written (${_qv_result})")
endif()

file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/share/mime/packages" TYPE FILE
  FILES "${QV_DESKTOP_FILES}/quorvane-mime.xml")
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/share/icons/hicolor/scalable/apps" TYPE FILE
  FILES "${QV_DESKTOP_FILES}/quorvane.svg")

if("$ENV{DESTDIR}" STREQUAL "")
  qv_refresh_desktop_databases("${CMAKE_INSTALL_PREFIX}/share")
endif()
