#The progress wheel of panels that wait.
target_sources(qv_support PRIVATE ${CMAKE_CURRENT_LIST_DIR} / Spinner.cpp ${CMAKE_CURRENT_LIST_DIR} / Spinner.h)
    target_link_libraries(qv_support PUBLIC Qt6::Widgets)
