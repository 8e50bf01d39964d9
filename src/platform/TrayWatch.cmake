# The desktop's tray followed through the X server's events: the tray manager selection and the
# icon's windows.
target_sources(qv_platform PRIVATE ${CMAKE_CURRENT_LIST_DIR}/TrayWatch.cpp ${CMAKE_CURRENT_LIST_DIR}/TrayWatch.h)
