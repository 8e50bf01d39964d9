# What the sign-in panels decide about a provider's addresses and answers.
target_sources(qv_config PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/WebAuthorization.cpp ${CMAKE_CURRENT_LIST_DIR}/WebAuthorization.h)
