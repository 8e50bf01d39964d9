qv_add_test(test_web_authorization
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/WebAuthorizationTest.cpp
  LIBS qv_config)
# The sign-in window and panels on the real web engine, offscreen.
add_executable(test_sign_in ${CMAKE_CURRENT_LIST_DIR}/SignInTest.cpp ${CMAKE_SOURCE_DIR}/src/app/SanitizerOptions.cpp)
target_link_libraries(test_sign_in PRIVATE qv_testsupport qv_config)
add_dependencies(test_sign_in qv_resources quorvane-web)
gtest_discover_tests(test_sign_in DISCOVERY_TIMEOUT 60 DISCOVERY_MODE PRE_TEST
  PROPERTIES ENVIRONMENT QT_QPA_PLATFORM=offscreen TIMEOUT 120)
