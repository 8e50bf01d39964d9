# cmake -DPREFIX=<folder> -P cmake/Uninstall.cmake: removes what the install put under PREFIX, then
# refreshes the desktop's databases there.
if(NOT PREFIX OR NOT IS_ABSOLUTE "${PREFIX}")
  message(FATAL_ERROR "PREFIX must be an absolute folder, not \"${PREFIX}\"")
endif()
include(${CMAKE_CURRENT_LIST_DIR}/DesktopDatabases.cmake)

set(files
  bin/quorvane
  bin/overask
  lib/quorvane/quorvane-network.so
  lib/quorvane/quorvane-sound.so
  lib/quorvane/quorvane-web.so
  share/applications/quorvane.desktop
  share/applications/quorvane-run-action.desktop
  share/file-manager/actions/quorvane-run-action.desktop
  share/nemo/actions/quorvane-run-action.nemo_action
  share/kio/servicemenus/quorvane-run-action-servicemenu.desktop
  "share/nautilus/scripts/Choose Quorvane Action"
  share/dbus-1/services/com.belmoxa.Quorvane3.service
  share/mime/packages/quorvane-mime.xml
  share/icons/hicolor/scalable/apps/quorvane.svg)
foreach(file ${files})
  if(EXISTS "${PREFIX}/${file}" OR IS_SYMLINK "${PREFIX}/${file}")
    message(STATUS "Removing: ${PREFIX}/${file}")
    file(REMOVE "${PREFIX}/${file}")
  endif()
endforeach()
if(IS_DIRECTORY "${PREFIX}/share/quorvane")
  message(STATUS "Removing: ${PREFIX}/share/quorvane")
  file(REMOVE_RECURSE "${PREFIX}/share/quorvane")
endif()
# The program's own module folder, once empty.
file(GLOB left "${PREFIX}/lib/quorvane/*")
if(IS_DIRECTORY "${PREFIX}/lib/quorvane" AND NOT left)
  file(REMOVE_RECURSE "${PREFIX}/lib/quorvane")
endif()
qv_refresh_desktop_databases("${PREFIX}/share")
