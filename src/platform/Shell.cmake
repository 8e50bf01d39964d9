# Facilities of the application shell: the roles of the program's windows and the global hot key
# (a key grab on the X server's root window).
target_sources(qv_platform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/GlobalHotKey.cpp ${CMAKE_CURRENT_LIST_DIR}/GlobalHotKey.h
  ${CMAKE_CURRENT_LIST_DIR}/ProgramWindows.cpp ${CMAKE_CURRENT_LIST_DIR}/ProgramWindows.h
)
target_link_libraries(qv_platform PUBLIC PkgConfig::XCB)
