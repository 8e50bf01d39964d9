# The option panels of actions: one controller and interface file each, registered at start-up.
set(_qv_panels LoginViewController UsernameAPIKeyViewController ImageShackViewController ExtendedLoginViewController
    ChooseFolderViewController ChooseApplicationViewController InstallApplicationViewController APIKeyViewController
    DropboxLoginViewController FlickrAuthViewController TwitPicAuthViewController AmazonS3LoginViewController)
foreach(_qv_panel ${_qv_panels})
  target_sources(qv_config PRIVATE ${CMAKE_CURRENT_LIST_DIR}/${_qv_panel}.cpp ${CMAKE_CURRENT_LIST_DIR}/${_qv_panel}.h
    ${CMAKE_CURRENT_LIST_DIR}/${_qv_panel}.ui)
endforeach()
target_sources(qv_config PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/ConnectionTest.cpp ${CMAKE_CURRENT_LIST_DIR}/ConnectionTest.h
  ${CMAKE_CURRENT_LIST_DIR}/PanelSupport.cpp ${CMAKE_CURRENT_LIST_DIR}/PanelSupport.h
  ${CMAKE_CURRENT_LIST_DIR}/TwoStepAuthViewController.cpp ${CMAKE_CURRENT_LIST_DIR}/TwoStepAuthViewController.h
)
