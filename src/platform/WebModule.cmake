# The web module: web views on the web engine, loaded with QPluginLoader on first use. It links only
# Qt, so that none of the program's shared objects exist twice.
find_package(Qt6 6.4 REQUIRED COMPONENTS WebEngineWidgets WebEngineQuick WebChannel)
add_library(quorvane-web MODULE
  ${CMAKE_CURRENT_LIST_DIR}/web/WebEngineModule.cpp ${CMAKE_CURRENT_LIST_DIR}/WebView.h)
set_target_properties(quorvane-web PROPERTIES PREFIX "")
target_include_directories(quorvane-web PRIVATE ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(quorvane-web PRIVATE Qt6::WebEngineWidgets Qt6::WebEngineQuick Qt6::WebChannel)
install(TARGETS quorvane-web LIBRARY DESTINATION lib/quorvane)
