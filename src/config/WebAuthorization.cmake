# Sign-in with a provider: what the panels decide about its addresses and answers, and the window
# its pages show in.
target_sources(qv_config PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/WebAuthorization.cpp ${CMAKE_CURRENT_LIST_DIR}/WebAuthorization.h
  ${CMAKE_CURRENT_LIST_DIR}/LinkWindow.cpp ${CMAKE_CURRENT_LIST_DIR}/LinkWindow.h)
target_sources(qv_config PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/GoogleAuthViewController.cpp ${CMAKE_CURRENT_LIST_DIR}/GoogleAuthViewController.h
  ${CMAKE_CURRENT_LIST_DIR}/GoogleAuthViewController.ui
  ${CMAKE_CURRENT_LIST_DIR}/ImgurViewController.cpp ${CMAKE_CURRENT_LIST_DIR}/ImgurViewController.h
  ${CMAKE_CURRENT_LIST_DIR}/ImgurViewController.ui)
