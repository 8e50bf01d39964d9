qv_add_fuzz_target(fuzz_installer SOURCES ${CMAKE_CURRENT_LIST_DIR}/FuzzInstaller.cpp LIBS qv_actions)
