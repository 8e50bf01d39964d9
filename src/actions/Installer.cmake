# The installer: scripts, bundles and zipped bundles into the user actions folder.
target_sources(qv_actions PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/ActionFilesController.cpp ${CMAKE_CURRENT_LIST_DIR}/ActionFilesController.h
  ${CMAKE_CURRENT_LIST_DIR}/DownloadProgressWindow.cpp ${CMAKE_CURRENT_LIST_DIR}/DownloadProgressWindow.h
  ${CMAKE_CURRENT_LIST_DIR}/InstallerHooks.cpp ${CMAKE_CURRENT_LIST_DIR}/InstallerHooks.h
  ${CMAKE_CURRENT_LIST_DIR}/ZipExtractor.cpp ${CMAKE_CURRENT_LIST_DIR}/ZipExtractor.h
)
