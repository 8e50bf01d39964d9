qv_add_test(test_download_progress
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/DownloadProgressWindowControllerTest.cpp
  LIBS qv_progress_window)
