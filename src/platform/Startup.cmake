# Facilities of the program's start-up: the crash log and the move to the applications folder.
# Single instance, login item and default applications are in the rooms instance/ and desktop/.
target_sources(qv_platform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/CrashReporter.cpp ${CMAKE_CURRENT_LIST_DIR}/CrashReporter.h
  ${CMAKE_CURRENT_LIST_DIR}/MoveToApplications.h
)
