# Drags of other programs: their start from the X server's selection events, their end from the
# pointer's buttons, read only while a drag runs.
target_sources(qv_platform PRIVATE ${CMAKE_CURRENT_LIST_DIR}/DragWatch.cpp ${CMAKE_CURRENT_LIST_DIR}/DragWatch.h)
target_link_libraries(qv_platform PRIVATE PkgConfig::XCB)
