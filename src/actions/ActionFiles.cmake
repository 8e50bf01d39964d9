# Action files, their metadata header, discovery and the option panel registry.
target_sources(qv_actions PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/ActionFile.cpp ${CMAKE_CURRENT_LIST_DIR}/ActionFile.h
  ${CMAKE_CURRENT_LIST_DIR}/ActionFileParser.cpp ${CMAKE_CURRENT_LIST_DIR}/ActionFileParser.h
  ${CMAKE_CURRENT_LIST_DIR}/ActionHeaderParser.cpp ${CMAKE_CURRENT_LIST_DIR}/ActionHeaderParser.h
  ${CMAKE_CURRENT_LIST_DIR}/ActionLibraryHooks.cpp ${CMAKE_CURRENT_LIST_DIR}/ActionLibraryHooks.h
  ${CMAKE_CURRENT_LIST_DIR}/OptionPanelRegistry.cpp ${CMAKE_CURRENT_LIST_DIR}/OptionPanelRegistry.h
)
