# The recorded form of a key combination, shared by the preferences, the hot key and the grid.
target_sources(qv_support PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/RecordedShortcut.cpp ${CMAKE_CURRENT_LIST_DIR}/RecordedShortcut.h)
