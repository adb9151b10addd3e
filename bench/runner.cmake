# bench_runner: RunLookup over a store of 50 Links against SQLite, against the floor of the
# same 50 connect-and-query steps written directly on the ODBC API.
if(TARGET tq_runner)
  add_executable(bench_runner ${CMAKE_CURRENT_LIST_DIR}/runner/RunLookup_bench.cpp)
  target_link_libraries(bench_runner PRIVATE tq::runner benchmark::benchmark)
  target_compile_definitions(bench_runner PRIVATE
    TQ_SQLITE_ODBC_DRIVER="${TQ_SQLITE_ODBC_DRIVER}"
    TQ_PSQL_ODBC_DRIVER="${TQ_PSQL_ODBC_DRIVER}"
    TQ_PG_PORT=${TQ_PG_PORT}
    TQ_ODBC_TEST_DATA="${PROJECT_SOURCE_DIR}/tests/odbc")
endif()
