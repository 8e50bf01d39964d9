# The task engine: tasks, the script runner process, the output protocol, running tasks, task rows
# and user notifications. No widgets here; the debug console window lives in src/app.
target_sources(qv_tasks PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/DebugConsole.cpp ${CMAKE_CURRENT_LIST_DIR}/DebugConsole.h
  ${CMAKE_CURRENT_LIST_DIR}/NotificationController.cpp ${CMAKE_CURRENT_LIST_DIR}/NotificationController.h
  ${CMAKE_CURRENT_LIST_DIR}/Task.cpp ${CMAKE_CURRENT_LIST_DIR}/Task.h
  ${CMAKE_CURRENT_LIST_DIR}/TaskEngineHooks.cpp ${CMAKE_CURRENT_LIST_DIR}/TaskEngineHooks.h
  ${CMAKE_CURRENT_LIST_DIR}/TaskOutputHandler.cpp ${CMAKE_CURRENT_LIST_DIR}/TaskOutputHandler.h
  ${CMAKE_CURRENT_LIST_DIR}/TaskRunner.cpp ${CMAKE_CURRENT_LIST_DIR}/TaskRunner.h
  ${CMAKE_CURRENT_LIST_DIR}/TaskStatus.cpp ${CMAKE_CURRENT_LIST_DIR}/TaskStatus.h
  ${CMAKE_CURRENT_LIST_DIR}/TaskStatusController.cpp ${CMAKE_CURRENT_LIST_DIR}/TaskStatusController.h
  ${CMAKE_CURRENT_LIST_DIR}/TasksController.cpp ${CMAKE_CURRENT_LIST_DIR}/TasksController.h
)
