# Downloads into files over the program's one network access manager.
target_sources(qv_platform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/FileDownload.cpp ${CMAKE_CURRENT_LIST_DIR}/FileDownload.h
  ${CMAKE_CURRENT_LIST_DIR}/SizeText.h
)
