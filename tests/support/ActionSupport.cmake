qv_add_test(test_action_support
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/BookmarksTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CompareVersionTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DirectoryLocationsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LeftoversTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SystemHelpersTest.cpp
  LIBS qv_support)
