qv_add_test(test_action_library
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/ActionHeaderParserTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ActionFileTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ActionFileParserTest.cpp
  LIBS qv_actions)
