# The welcome window; its web view comes from the web module, loaded when the window is first shown.
target_sources(qv_app PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/SplashScreenController.cpp ${CMAKE_CURRENT_LIST_DIR}/SplashScreenController.h
  ${CMAKE_CURRENT_LIST_DIR}/SwipeableWebView.cpp ${CMAKE_CURRENT_LIST_DIR}/SwipeableWebView.h)
add_dependencies(quorvane quorvane-web)
target_sources(quorvane PRIVATE ${CMAKE_CURRENT_LIST_DIR}/SanitizerOptions.cpp)
