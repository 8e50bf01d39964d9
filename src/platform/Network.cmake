# Downloads into files, and web requests through the network module.
target_sources(qv_platform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/FileDownload.cpp ${CMAKE_CURRENT_LIST_DIR}/FileDownload.h
  ${CMAKE_CURRENT_LIST_DIR}/SizeText.h
  ${CMAKE_CURRENT_LIST_DIR}/HttpAccess.cpp ${CMAKE_CURRENT_LIST_DIR}/HttpAccess.h
  ${CMAKE_CURRENT_LIST_DIR}/SystemProxy.cpp ${CMAKE_CURRENT_LIST_DIR}/SystemProxy.h
  ${CMAKE_CURRENT_LIST_DIR}/network/ContentDecoder.cpp ${CMAKE_CURRENT_LIST_DIR}/network/ContentDecoder.h
)
target_link_libraries(qv_platform PRIVATE ZLIB::ZLIB)

# The network module: the network library (with its proxy and sign-in libraries), loaded at the first
# request or proxy lookup.
qv_add_loadable_module(quorvane-network
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/network/QtNetworkModule.cpp ${CMAKE_CURRENT_LIST_DIR}/HttpAccess.h
  LIBS Qt6::Core Qt6::Network)
