# The keychain facility: QtKeychain over the Secret Service.
target_sources(qv_platform PRIVATE ${CMAKE_CURRENT_LIST_DIR}/Keychain.cpp ${CMAKE_CURRENT_LIST_DIR}/Keychain.h)
target_link_libraries(qv_platform PUBLIC Qt6Keychain::Qt6Keychain)
