# The grid's cells and task rows: tile layers with their badges, the task rows' layers with the
# progress bar, the poof of a deleted tile, and the grid's images. qv_grid links this library.
add_library(qv_grid_cells STATIC
  ${CMAKE_CURRENT_LIST_DIR}/ActionLayer.cpp ${CMAKE_CURRENT_LIST_DIR}/ActionLayer.h
  ${CMAKE_CURRENT_LIST_DIR}/BundleImages.cpp ${CMAKE_CURRENT_LIST_DIR}/BundleImages.h
  ${CMAKE_CURRENT_LIST_DIR}/CALayerServicesKeyLabel.cpp ${CMAKE_CURRENT_LIST_DIR}/CALayerServicesKeyLabel.h
  ${CMAKE_CURRENT_LIST_DIR}/CAProgressLayer.cpp ${CMAKE_CURRENT_LIST_DIR}/CAProgressLayer.h
  ${CMAKE_CURRENT_LIST_DIR}/GridCellHooks.cpp ${CMAKE_CURRENT_LIST_DIR}/GridCellHooks.h
  ${CMAKE_CURRENT_LIST_DIR}/GridFonts.cpp ${CMAKE_CURRENT_LIST_DIR}/GridFonts.h
  ${CMAKE_CURRENT_LIST_DIR}/PlusIconLayer.cpp ${CMAKE_CURRENT_LIST_DIR}/PlusIconLayer.h
  ${CMAKE_CURRENT_LIST_DIR}/PoofEffect.cpp ${CMAKE_CURRENT_LIST_DIR}/PoofEffect.h
  ${CMAKE_CURRENT_LIST_DIR}/TaskStatusLayer.cpp ${CMAKE_CURRENT_LIST_DIR}/TaskStatusLayer.h
  ${CMAKE_CURRENT_LIST_DIR}/TaskStatusLayers.cpp ${CMAKE_CURRENT_LIST_DIR}/TaskStatusLayers.h
)
target_include_directories(qv_grid_cells PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(qv_grid_cells PUBLIC qv_tasks qv_actions qv_support qv_layers Qt6::Widgets)

# The grid's images are drawn as SVG in resources/svg and rendered to PNG at 1x and 2x into the
# staged resources' "images" folder.
add_executable(qv_render_images ${CMAKE_CURRENT_LIST_DIR}/tools/render_images.cpp)
target_link_libraries(qv_render_images PRIVATE Qt6::Gui Qt6::Svg)
set_target_properties(qv_render_images PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)
file(GLOB QV_GRID_SVGS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/resources/svg/*.svg)
set(QV_GRID_PNGS)
foreach(svg ${QV_GRID_SVGS})
  get_filename_component(image ${svg} NAME_WE)
  list(APPEND QV_GRID_PNGS ${QV_STAGED_RESOURCES}/images/${image}.png ${QV_STAGED_RESOURCES}/images/${image}@2x.png)
endforeach()
add_custom_command(
  OUTPUT ${QV_GRID_PNGS}
  # Qt's font set-up keeps memory until exit, which the leak checker of debug builds would fail.
  COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0
    $<TARGET_FILE:qv_render_images> ${CMAKE_SOURCE_DIR}/resources/svg ${QV_STAGED_RESOURCES}/images
  DEPENDS qv_render_images ${QV_GRID_SVGS}
  COMMENT "Rendering the grid's images")
add_custom_target(qv_grid_images ALL DEPENDS ${QV_GRID_PNGS})
install(FILES ${QV_GRID_PNGS} DESTINATION share/quorvane/images)
add_dependencies(qv_grid_cells qv_grid_images)
