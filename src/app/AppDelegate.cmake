# The application delegate: the launch sequence on top of the action library.
target_sources(qv_app PRIVATE ${CMAKE_CURRENT_LIST_DIR}/AppDelegate.cpp ${CMAKE_CURRENT_LIST_DIR}/AppDelegate.h
  ${CMAKE_CURRENT_LIST_DIR}/AboutWindowController.cpp ${CMAKE_CURRENT_LIST_DIR}/AboutWindowController.h
  ${CMAKE_CURRENT_LIST_DIR}/AboutWindowController.ui
  ${CMAKE_CURRENT_LIST_DIR}/ApplicationQuorvane.cpp ${CMAKE_CURRENT_LIST_DIR}/ApplicationQuorvane.h)
target_link_libraries(qv_app PUBLIC qv_actions qv_support qv_tasks qv_config)
