# The configuration of grid actions: the option panels' base and object controller, the add/edit
# window and the panel registrations. The add flow and the add-action menu are in AddAction.cmake.
add_library(qv_config STATIC
  ${CMAKE_CURRENT_LIST_DIR}/ActionConfigController.cpp ${CMAKE_CURRENT_LIST_DIR}/ActionConfigController.h
  ${CMAKE_CURRENT_LIST_DIR}/ActionConfigController.ui
  ${CMAKE_CURRENT_LIST_DIR}/ActionOptionsController.cpp ${CMAKE_CURRENT_LIST_DIR}/ActionOptionsController.h
  ${CMAKE_CURRENT_LIST_DIR}/ActionViewController.cpp ${CMAKE_CURRENT_LIST_DIR}/ActionViewController.h
  ${CMAKE_CURRENT_LIST_DIR}/ConfigHooks.cpp ${CMAKE_CURRENT_LIST_DIR}/ConfigHooks.h
  ${CMAKE_CURRENT_LIST_DIR}/ImageWell.cpp ${CMAKE_CURRENT_LIST_DIR}/ImageWell.h
  ${CMAKE_CURRENT_LIST_DIR}/ObjectController.cpp ${CMAKE_CURRENT_LIST_DIR}/ObjectController.h
  ${CMAKE_CURRENT_LIST_DIR}/OptionPanels.cpp ${CMAKE_CURRENT_LIST_DIR}/OptionPanels.h
)
target_include_directories(qv_config PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(qv_config PUBLIC qv_actions qv_support qv_platform Qt6::Widgets)
