# Facilities of the program's start-up: single instance, login item, crash log, update settings and
# the desktop's default applications.
target_sources(qv_platform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/CrashReporter.cpp ${CMAKE_CURRENT_LIST_DIR}/CrashReporter.h
  ${CMAKE_CURRENT_LIST_DIR}/DataLock.cpp ${CMAKE_CURRENT_LIST_DIR}/DataLock.h
  ${CMAKE_CURRENT_LIST_DIR}/DefaultApplication.cpp ${CMAKE_CURRENT_LIST_DIR}/DefaultApplication.h
  ${CMAKE_CURRENT_LIST_DIR}/DesktopEntryFile.cpp ${CMAKE_CURRENT_LIST_DIR}/DesktopEntryFile.h
  ${CMAKE_CURRENT_LIST_DIR}/HandOverSocket.cpp ${CMAKE_CURRENT_LIST_DIR}/HandOverSocket.h
  ${CMAKE_CURRENT_LIST_DIR}/LoginItem.cpp ${CMAKE_CURRENT_LIST_DIR}/LoginItem.h
  ${CMAKE_CURRENT_LIST_DIR}/MoveToApplications.h
  ${CMAKE_CURRENT_LIST_DIR}/SingleInstance.cpp ${CMAKE_CURRENT_LIST_DIR}/SingleInstance.h
  ${CMAKE_CURRENT_LIST_DIR}/SoftwareUpdater.cpp ${CMAKE_CURRENT_LIST_DIR}/SoftwareUpdater.h
)
# "quorvane://" links for a program that was not installed.
target_sources(qv_platform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/UrlSchemeRegistration.cpp ${CMAKE_CURRENT_LIST_DIR}/UrlSchemeRegistration.h)
# The install step writes and reads the desktop files through this tool, so that their escaping is the
# program's own; the uninstall runs the installed copy.
add_executable(quorvane-desktop-files ${CMAKE_CURRENT_LIST_DIR}/tools/desktop_files.cpp)
target_link_libraries(quorvane-desktop-files PRIVATE qv_platform)
set_target_properties(quorvane-desktop-files PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)
install(TARGETS quorvane-desktop-files RUNTIME DESTINATION lib/quorvane)
