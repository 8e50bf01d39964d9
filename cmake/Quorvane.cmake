# qv_add_test(NAME SOURCES files... LIBS libs... [DBUS] [TIMEOUT seconds])
# One GoogleTest executable; every test case becomes its own CTest test.
# DBUS runs each test inside a private D-Bus session with an unlocked keyring. TIMEOUT (default 120)
# is each case's limit.
function(qv_add_test name)
  cmake_parse_arguments(T "DBUS" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE qv_testsupport ${T_LIBS})
  # The harness knows the source and build folders from compile-time definitions.
  set(props ENVIRONMENT QT_QPA_PLATFORM=offscreen)
  if(T_DBUS)
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR ${CMAKE_SOURCE_DIR}/tests/with-session-bus.sh)
    list(APPEND props LABELS dbus)
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 DISCOVERY_MODE PRE_TEST PROPERTIES ${props} TIMEOUT ${T_TIMEOUT})
endfunction()

# Each area of a folder keeps its sources in a fragment NAME.cmake beside the folder's
# CMakeLists.txt, so that areas built side by side never edit one file.
macro(qv_include_fragments)
  file(GLOB _qv_fragments CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cmake)
  list(SORT _qv_fragments)
  foreach(_qv_fragment ${_qv_fragments})
    include(${_qv_fragment})
  endforeach()
endmacro()

# qv_add_loadable_module(NAME SOURCES files... LIBS libs...)
# A library of the program's own that LoadableModules loads with QPluginLoader on first use. It links
# only Qt, so that none of the program's shared objects exist twice; whatever uses it (the program, its
# tests) finds it built.
function(qv_add_loadable_module name)
  cmake_parse_arguments(M "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} MODULE ${M_SOURCES})
  set_target_properties(${name} PROPERTIES PREFIX "")
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${M_LIBS})
  install(TARGETS ${name} LIBRARY DESTINATION lib/quorvane)
  add_dependencies(qv_platform ${name})
endfunction()
