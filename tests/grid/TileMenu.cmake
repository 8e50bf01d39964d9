# Tile menus over the real grid, Stash Line and edit window, with a file manager on a private bus.
qv_add_test(test_tile_menu DBUS
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/GridTestSupport.cpp ${CMAKE_CURRENT_LIST_DIR}/GridTestSupport.h
    ${CMAKE_CURRENT_LIST_DIR}/FakeFileManager.h ${CMAKE_CURRENT_LIST_DIR}/TileMenuTest.cpp
  LIBS qv_tile_menu qv_config qv_builtin)
add_dependencies(test_tile_menu qv_resources)
