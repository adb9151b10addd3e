# Test in the link editor: a key looked up with the editor's Link through the runner's
# lookup core, and its tests.
target_sources(tq_config PRIVATE ${CMAKE_CURRENT_LIST_DIR}/frmMain_LinkTest.cpp)
target_link_libraries(tq_config PUBLIC tq::lookupcore)

if(NOT TQ_FUZZ)
  add_executable(frmMain_LinkTest_test ${CMAKE_CURRENT_LIST_DIR}/frmMain_LinkTest_test.cpp)
  set_target_properties(frmMain_LinkTest_test PROPERTIES AUTOMOC ON)
  target_link_libraries(frmMain_LinkTest_test PRIVATE tq::config Qt6::Test
    nlohmann_json::nlohmann_json SQLite::SQLite3)
  target_compile_definitions(frmMain_LinkTest_test PRIVATE
    AXSIM_PATH="$<TARGET_FILE:axsim>"
    TQ_SQLITE_ODBC_DRIVER="${TQ_SQLITE_ODBC_DRIVER}")
  add_dependencies(frmMain_LinkTest_test axsim)
  add_test(NAME frmMain_LinkTest_test COMMAND frmMain_LinkTest_test)
  set_tests_properties(frmMain_LinkTest_test PROPERTIES LABELS "config;qt" TIMEOUT 300
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LC_ALL=C.UTF-8;LSAN_OPTIONS=suppressions=${TQ_LSAN_SUPPRESSIONS};ASAN_OPTIONS=fast_unwind_on_malloc=0")
endif()
