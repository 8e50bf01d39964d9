# Opening files and showing them in the file manager.
target_sources(qv_platform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/Workspace.cpp ${CMAKE_CURRENT_LIST_DIR}/Workspace.h
)
