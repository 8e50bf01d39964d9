# The Develop Action window: new actions from the shipped templates or as copies.
target_sources(qv_config PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/DevelopActionController.cpp ${CMAKE_CURRENT_LIST_DIR}/DevelopActionController.h
  ${CMAKE_CURRENT_LIST_DIR}/DevelopActionController.ui)
