# Drops and clicks: the copied drop data, pasteboard and promised files, and the drop handling with
# tasks run through the real script runner.
qv_add_test(test_drops
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/EventsHandlerTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PasteboardDataTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PasteboardFilesTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TaskTestSupport.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TaskTestSupport.h
  LIBS qv_tasks)
add_dependencies(test_drops qv_resources)
