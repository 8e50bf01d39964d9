# Drops and clicks: the copied drop data, pasteboard and promised files, and the drop handling with
# tasks run through the real script runner.
qv_add_test(test_drops
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/PasteboardDataTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PasteboardFilesTest.cpp
  LIBS qv_tasks)
