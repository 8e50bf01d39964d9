qv_add_test(test_installer
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/ActionFilesControllerTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ZipExtractorTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TestArchive.cpp ${CMAKE_CURRENT_LIST_DIR}/TestArchive.h
  LIBS qv_actions qv_progress_window)
