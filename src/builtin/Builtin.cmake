#The built - in actions : Recently Shared, the e - mail sharing action, the URL shortener and the
#Services entries on the session bus.
add_library(qv_builtin STATIC ${CMAKE_CURRENT_LIST_DIR} / RecentlySharedController.cpp ${CMAKE_CURRENT_LIST_DIR} /
            RecentlySharedController.h ${CMAKE_CURRENT_LIST_DIR} / ServiceHandler.cpp ${CMAKE_CURRENT_LIST_DIR} /
            ServiceHandler.h ${CMAKE_CURRENT_LIST_DIR} / SharingServiceActions.cpp ${CMAKE_CURRENT_LIST_DIR} /
            SharingServiceActions.h ${CMAKE_CURRENT_LIST_DIR} / ShortenURL.cpp ${CMAKE_CURRENT_LIST_DIR} / ShortenURL.h)
    target_include_directories(qv_builtin PUBLIC ${CMAKE_CURRENT_LIST_DIR})
        target_link_libraries(qv_builtin PUBLIC qv_grid qv_grid_cells qv_tasks qv_actions qv_support qv_layers
                                  Qt6::Widgets Qt6::DBus)
