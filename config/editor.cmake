# The link editor and the mapping tree: the tree's pictures, and their tests.
target_sources(tq_config PRIVATE ${CMAKE_CURRENT_LIST_DIR}/TreeImages.cpp)

if(NOT TQ_FUZZ)
  add_executable(frmMain_LinkEditor_test ${CMAKE_CURRENT_LIST_DIR}/frmMain_LinkEditor_test.cpp)
  set_target_properties(frmMain_LinkEditor_test PROPERTIES AUTOMOC ON)
  target_link_libraries(frmMain_LinkEditor_test PRIVATE tq::config Qt6::Test
    nlohmann_json::nlohmann_json SQLite::SQLite3)
  target_compile_definitions(frmMain_LinkEditor_test PRIVATE
    LOOKUPRUNNER_PATH="$<TARGET_FILE:lookuprunner>"
    AXSIM_PATH="$<TARGET_FILE:axsim>"
    AIHTOOL_PATH="$<TARGET_FILE:aihtool>"
    TQ_SQLITE_ODBC_DRIVER="${TQ_SQLITE_ODBC_DRIVER}")
  add_dependencies(frmMain_LinkEditor_test lookuprunner axsim aihtool)
  add_test(NAME frmMain_LinkEditor_test COMMAND frmMain_LinkEditor_test)
  set_tests_properties(frmMain_LinkEditor_test PROPERTIES LABELS "config;qt;e2e" TIMEOUT 600
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LC_ALL=C.UTF-8;LSAN_OPTIONS=suppressions=${TQ_LSAN_SUPPRESSIONS};ASAN_OPTIONS=fast_unwind_on_malloc=0")
endif()
