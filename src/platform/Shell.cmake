# Facilities of the application shell: the roles of the program's windows.
target_sources(qv_platform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/ProgramWindows.cpp ${CMAKE_CURRENT_LIST_DIR}/ProgramWindows.h
)
