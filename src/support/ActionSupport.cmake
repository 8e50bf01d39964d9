# Folder layout, versions and the small system helpers of the action library.
target_sources(qv_support PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/CollectionHelpers.h
  ${CMAKE_CURRENT_LIST_DIR}/CompareVersion.cpp ${CMAKE_CURRENT_LIST_DIR}/CompareVersion.h
  ${CMAKE_CURRENT_LIST_DIR}/DirectoryLocations.cpp ${CMAKE_CURRENT_LIST_DIR}/DirectoryLocations.h
  ${CMAKE_CURRENT_LIST_DIR}/Leftovers.cpp ${CMAKE_CURRENT_LIST_DIR}/Leftovers.h
  ${CMAKE_CURRENT_LIST_DIR}/GeometryHelpers.cpp ${CMAKE_CURRENT_LIST_DIR}/GeometryHelpers.h
  ${CMAKE_CURRENT_LIST_DIR}/ModifierKeys.cpp ${CMAKE_CURRENT_LIST_DIR}/ModifierKeys.h
  ${CMAKE_CURRENT_LIST_DIR}/OSVersion.cpp ${CMAKE_CURRENT_LIST_DIR}/OSVersion.h
  ${CMAKE_CURRENT_LIST_DIR}/ScreenHelpers.cpp ${CMAKE_CURRENT_LIST_DIR}/ScreenHelpers.h
  ${CMAKE_CURRENT_LIST_DIR}/UUIDGenerator.cpp ${CMAKE_CURRENT_LIST_DIR}/UUIDGenerator.h
)
# Storable references to the files on Stash Line shelves.
target_sources(qv_support PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/Bookmarks.cpp ${CMAKE_CURRENT_LIST_DIR}/Bookmarks.h
)
