# User notifications (org.freedesktop.Notifications) and the program's named sounds.
target_sources(qv_platform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/Sound.cpp ${CMAKE_CURRENT_LIST_DIR}/Sound.h
  ${CMAKE_CURRENT_LIST_DIR}/UserNotificationCenter.cpp ${CMAKE_CURRENT_LIST_DIR}/UserNotificationCenter.h)
target_link_libraries(qv_platform PUBLIC Qt6::Multimedia)
