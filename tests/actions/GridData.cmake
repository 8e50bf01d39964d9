qv_add_test(test_grid_database
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/GridDataFixture.cpp ${CMAKE_CURRENT_LIST_DIR}/GridDataFixture.h
    ${CMAKE_CURRENT_LIST_DIR}/GridDatabaseTest.cpp ${CMAKE_CURRENT_LIST_DIR}/IconsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/GridActionTest.cpp
  LIBS qv_actions)
qv_add_test(test_keychain DBUS
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/GridDataFixture.cpp ${CMAKE_CURRENT_LIST_DIR}/GridDataFixture.h
    ${CMAKE_CURRENT_LIST_DIR}/KeychainTest.cpp
  LIBS qv_actions)
