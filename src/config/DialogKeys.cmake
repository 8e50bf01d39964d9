# The keys of the program's windows that are not dialogs: those of this folder and the app's.
target_sources(qv_config PRIVATE ${CMAKE_CURRENT_LIST_DIR}/DialogKeys.cpp ${CMAKE_CURRENT_LIST_DIR}/DialogKeys.h)
