# lookupconfig's ODBC lists and the connection dialog, with their window tests against real
# drivers: SQLite ODBC on files the tests write; PostgreSQL and MariaDB on the loopback servers
# of the fixtures "postgres" and "mariadb" (shared/platform/odbc/CMakeLists.txt), one test
# program run once per server.
target_sources(tq_config PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/frmODBCLogon.cpp
)

if(NOT TQ_FUZZ)
  foreach(test frmMain_Odbc_test frmMain_Odbc_servers_test)
    add_executable(${test} ${CMAKE_CURRENT_LIST_DIR}/${test}.cpp)
    set_target_properties(${test} PROPERTIES AUTOMOC ON)
    target_include_directories(${test} PRIVATE ${CMAKE_CURRENT_BINARY_DIR})
    target_link_libraries(${test} PRIVATE tq::config Qt6::Widgets Qt6::Test)
    target_compile_definitions(${test} PRIVATE
      TQ_SQLITE_ODBC_DRIVER="${TQ_SQLITE_ODBC_DRIVER}"
      TQ_PSQL_ODBC_DRIVER="${TQ_PSQL_ODBC_DRIVER}"
      TQ_PG_PORT=${TQ_PG_PORT}
      TQ_MARIADB_ODBC_DRIVER="${TQ_MARIADB_ODBC_DRIVER}"
      TQ_MARIADB_PORT=${TQ_MARIADB_PORT}
      TQ_ODBC_TEST_DATA="${PROJECT_SOURCE_DIR}/tests/odbc")
  endforeach()
  set(odbc_window_env "QT_QPA_PLATFORM=offscreen;LSAN_OPTIONS=suppressions=${TQ_LSAN_SUPPRESSIONS}")
  add_test(NAME frmMain_Odbc_test COMMAND frmMain_Odbc_test)
  set_tests_properties(frmMain_Odbc_test PROPERTIES LABELS "config;qt;odbc" TIMEOUT 300
    ENVIRONMENT "${odbc_window_env}")
  foreach(server postgres mariadb)
    add_test(NAME frmMain_Odbc_${server}_test COMMAND frmMain_Odbc_servers_test)
    set_tests_properties(frmMain_Odbc_${server}_test PROPERTIES
      LABELS "config;qt;odbc;${server}" TIMEOUT 300 FIXTURES_REQUIRED ${server}
      ENVIRONMENT "${odbc_window_env};TQ_TEST_SOURCE=${server}")
  endforeach()
endif()
