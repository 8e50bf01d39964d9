# The open panel: files and folders chosen by the person.
target_sources(qv_platform PRIVATE ${CMAKE_CURRENT_LIST_DIR}/OpenPanel.cpp ${CMAKE_CURRENT_LIST_DIR}/OpenPanel.h)
