# Web views: the interface and the loader of the web module, which lives in its own library.
target_sources(qv_platform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/WebView.h ${CMAKE_CURRENT_LIST_DIR}/WebViews.cpp
)
