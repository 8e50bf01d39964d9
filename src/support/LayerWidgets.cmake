# Layer widgets (button and label layers) and the text, image and window helpers, on the layer engine.
target_link_libraries(qv_support PUBLIC qv_layers)
target_sources(qv_support PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/AutoSelectingNSTextField.cpp ${CMAKE_CURRENT_LIST_DIR}/AutoSelectingNSTextField.h
  ${CMAKE_CURRENT_LIST_DIR}/CALayerButton.cpp ${CMAKE_CURRENT_LIST_DIR}/CALayerButton.h
  ${CMAKE_CURRENT_LIST_DIR}/Fade.cpp ${CMAKE_CURRENT_LIST_DIR}/Fade.h
  ${CMAKE_CURRENT_LIST_DIR}/FindURLs.cpp ${CMAKE_CURRENT_LIST_DIR}/FindURLs.h
  ${CMAKE_CURRENT_LIST_DIR}/GridContentsScale.cpp ${CMAKE_CURRENT_LIST_DIR}/GridContentsScale.h
  ${CMAKE_CURRENT_LIST_DIR}/Hyperlink.cpp ${CMAKE_CURRENT_LIST_DIR}/Hyperlink.h
  ${CMAKE_CURRENT_LIST_DIR}/ImageHelpers.cpp ${CMAKE_CURRENT_LIST_DIR}/ImageHelpers.h
  ${CMAKE_CURRENT_LIST_DIR}/MaxLengthTextFieldFormatter.cpp ${CMAKE_CURRENT_LIST_DIR}/MaxLengthTextFieldFormatter.h
  ${CMAKE_CURRENT_LIST_DIR}/PasteboardHelpers.cpp ${CMAKE_CURRENT_LIST_DIR}/PasteboardHelpers.h
  ${CMAKE_CURRENT_LIST_DIR}/PointingHandButton.cpp ${CMAKE_CURRENT_LIST_DIR}/PointingHandButton.h
  ${CMAKE_CURRENT_LIST_DIR}/QuickLook.cpp ${CMAKE_CURRENT_LIST_DIR}/QuickLook.h
  ${CMAKE_CURRENT_LIST_DIR}/SettingAddress.cpp ${CMAKE_CURRENT_LIST_DIR}/SettingAddress.h
  ${CMAKE_CURRENT_LIST_DIR}/TextLayer.cpp ${CMAKE_CURRENT_LIST_DIR}/TextLayer.h
  ${CMAKE_CURRENT_LIST_DIR}/Truncate.cpp ${CMAKE_CURRENT_LIST_DIR}/Truncate.h
)
