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
