# The command line's way to the Services request, for the "Open With" desktop entry.
target_sources(qv_builtin PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/ServicesRequest.cpp ${CMAKE_CURRENT_LIST_DIR}/ServicesRequest.h)
