# Drops and clicks become tasks: the copied drop data, pasteboard and promised files, the handler.
target_sources(qv_tasks PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/EventsHandler.cpp ${CMAKE_CURRENT_LIST_DIR}/EventsHandler.h
  ${CMAKE_CURRENT_LIST_DIR}/EventsHandlerHooks.cpp ${CMAKE_CURRENT_LIST_DIR}/EventsHandlerHooks.h
  ${CMAKE_CURRENT_LIST_DIR}/PasteboardData.cpp ${CMAKE_CURRENT_LIST_DIR}/PasteboardData.h
  ${CMAKE_CURRENT_LIST_DIR}/PasteboardFiles.cpp ${CMAKE_CURRENT_LIST_DIR}/PasteboardFiles.h
  ${CMAKE_CURRENT_LIST_DIR}/PasteboardFilesReceiver.h
  ${CMAKE_CURRENT_LIST_DIR}/SpecialGridActions.h
)
