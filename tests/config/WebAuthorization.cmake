qv_add_test(test_web_authorization
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/WebAuthorizationTest.cpp
  LIBS qv_config)
