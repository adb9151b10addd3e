# Test in the link editor: a key looked up with the editor's Link through the runner's
# lookup core, and its tests.
target_sources(tq_config PRIVATE ${CMAKE_CURRENT_LIST_DIR}/frmMain_LinkTest.cpp)
target_link_libraries(tq_config PUBLIC tq::lookupcore)

if(NOT TQ_FUZZ)
  tq_add_qttest(frmMain_LinkTest_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/frmMain_LinkTest_test.cpp
    LIBS tq::config nlohmann_json::nlohmann_json SQLite::SQLite3
    LABELS config qt)
  target_compile_definitions(frmMain_LinkTest_test PRIVATE
    AXSIM_PATH="$<TARGET_FILE:axsim>"
    TQ_SQLITE_ODBC_DRIVER="${TQ_SQLITE_ODBC_DRIVER}")
  add_dependencies(frmMain_LinkTest_test axsim)
endif()
