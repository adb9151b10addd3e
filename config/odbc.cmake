# lookupconfig's ODBC lists and the connection dialog, with their window tests against real
# drivers: SQLite ODBC on files the tests write, PostgreSQL on the loopback server of the
# fixture "postgres" (shared/platform/odbc/CMakeLists.txt).
target_sources(tq_config PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/frmODBCLogon.cpp
)

if(NOT TQ_FUZZ)
  foreach(test frmMain_Odbc_test frmMain_Odbc_postgres_test)
    add_executable(${test} ${CMAKE_CURRENT_LIST_DIR}/${test}.cpp)
    set_target_properties(${test} PROPERTIES AUTOMOC ON)
    target_include_directories(${test} PRIVATE ${CMAKE_CURRENT_BINARY_DIR})
    target_link_libraries(${test} PRIVATE tq::config Qt6::Widgets Qt6::Test)
    target_compile_definitions(${test} PRIVATE
      TQ_SQLITE_ODBC_DRIVER="${TQ_SQLITE_ODBC_DRIVER}"
      TQ_PSQL_ODBC_DRIVER="${TQ_PSQL_ODBC_DRIVER}"
      TQ_PG_PORT=${TQ_PG_PORT}
      TQ_ODBC_TEST_DATA="${PROJECT_SOURCE_DIR}/tests/odbc")
    add_test(NAME ${test} COMMAND ${test})
    set_tests_properties(${test} PROPERTIES TIMEOUT 300
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LSAN_OPTIONS=suppressions=${TQ_LSAN_SUPPRESSIONS}")
  endforeach()
  set_tests_properties(frmMain_Odbc_test PROPERTIES LABELS "config;qt;odbc")
  set_tests_properties(frmMain_Odbc_postgres_test PROPERTIES LABELS "config;qt;odbc;postgres"
    FIXTURES_REQUIRED postgres)
endif()
