qv_add_test(test_catalogue
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/CatalogueTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TestArchive.cpp ${CMAKE_CURRENT_LIST_DIR}/TestArchive.h
  LIBS qv_actions qv_progress_window)
