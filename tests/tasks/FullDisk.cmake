# Files replaced whole where the disk is full, through each part of the program that writes one.
qv_add_test(test_full_disk
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/FullDiskTest.cpp
  LIBS qv_tasks)
