# What another program did with one of this program's drags dropped on it, from its closing message.
target_sources(qv_platform PRIVATE ${CMAKE_CURRENT_LIST_DIR}/DropAnswer.cpp ${CMAKE_CURRENT_LIST_DIR}/DropAnswer.h)
target_link_libraries(qv_platform PRIVATE PkgConfig::XCB)
