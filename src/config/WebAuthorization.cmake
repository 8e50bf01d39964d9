# The sign-in panels: what they decide about a provider's addresses and answers, and the panels.
target_sources(qv_config PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/WebAuthorization.cpp ${CMAKE_CURRENT_LIST_DIR}/WebAuthorization.h
  ${CMAKE_CURRENT_LIST_DIR}/LinkWindow.h
  ${CMAKE_CURRENT_LIST_DIR}/GoogleAuthViewController.cpp ${CMAKE_CURRENT_LIST_DIR}/GoogleAuthViewController.h
  ${CMAKE_CURRENT_LIST_DIR}/GoogleAuthViewController.ui
  ${CMAKE_CURRENT_LIST_DIR}/ImgurViewController.cpp ${CMAKE_CURRENT_LIST_DIR}/ImgurViewController.h
  ${CMAKE_CURRENT_LIST_DIR}/ImgurViewController.ui)
