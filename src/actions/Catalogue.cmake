# The online action catalogue: downloads of actions and the check for their updates.
target_sources(qv_actions PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/ActionDownloader.cpp ${CMAKE_CURRENT_LIST_DIR}/ActionDownloader.h
  ${CMAKE_CURRENT_LIST_DIR}/ActionUpdatesController.cpp ${CMAKE_CURRENT_LIST_DIR}/ActionUpdatesController.h
  ${CMAKE_CURRENT_LIST_DIR}/Catalogue.cpp ${CMAKE_CURRENT_LIST_DIR}/Catalogue.h
)
