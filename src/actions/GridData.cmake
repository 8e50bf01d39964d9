# Grid actions, the grid database, the icon store and the label height kept beside its copies.
target_sources(qv_actions PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/DesktopEntry.cpp ${CMAKE_CURRENT_LIST_DIR}/DesktopEntry.h
  ${CMAKE_CURRENT_LIST_DIR}/FileIcon.cpp ${CMAKE_CURRENT_LIST_DIR}/FileIcon.h
  ${CMAKE_CURRENT_LIST_DIR}/GridAction.cpp ${CMAKE_CURRENT_LIST_DIR}/GridAction.h
  ${CMAKE_CURRENT_LIST_DIR}/GridDatabase.cpp ${CMAKE_CURRENT_LIST_DIR}/GridDatabase.h
  ${CMAKE_CURRENT_LIST_DIR}/GridHooks.cpp ${CMAKE_CURRENT_LIST_DIR}/GridHooks.h
  ${CMAKE_CURRENT_LIST_DIR}/Icons.cpp ${CMAKE_CURRENT_LIST_DIR}/Icons.h
  ${CMAKE_CURRENT_LIST_DIR}/LabelHeightStore.cpp ${CMAKE_CURRENT_LIST_DIR}/LabelHeightStore.h
)

# The initial "Actions.qvdb" is made from SQL at build time and staged with the resources.
add_executable(qv_make_initial_db ${CMAKE_CURRENT_LIST_DIR}/tools/make_initial_db.cpp)
target_link_libraries(qv_make_initial_db PRIVATE PkgConfig::SQLITE3)
set_target_properties(qv_make_initial_db PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)
set(QV_INITIAL_DB_SQL ${CMAKE_SOURCE_DIR}/resources/sql/initial.sql)
add_custom_command(
  OUTPUT ${QV_STAGED_RESOURCES}/Actions.qvdb
  COMMAND ${CMAKE_COMMAND} -E make_directory ${QV_STAGED_RESOURCES}
  COMMAND qv_make_initial_db ${QV_INITIAL_DB_SQL} ${QV_STAGED_RESOURCES}/Actions.qvdb
  DEPENDS qv_make_initial_db ${QV_INITIAL_DB_SQL}
  COMMENT "Making the initial grid database")
add_custom_target(qv_initial_db ALL DEPENDS ${QV_STAGED_RESOURCES}/Actions.qvdb)
install(FILES ${QV_STAGED_RESOURCES}/Actions.qvdb DESTINATION share/quorvane)
add_dependencies(qv_actions qv_initial_db)
