# bench_runner: RunLookup over a store of 500 Links against SQLite and PostgreSQL, against the
# floors of the same 500 queries written directly on the ODBC API, with a login per query and
# on one held connection.
if(TARGET tq_runner)
  add_executable(bench_runner ${CMAKE_CURRENT_LIST_DIR}/runner/RunLookup_bench.cpp)
  target_link_libraries(bench_runner PRIVATE tq::runner benchmark::benchmark)
  target_compile_definitions(bench_runner PRIVATE
    TQ_SQLITE_ODBC_DRIVER="${TQ_SQLITE_ODBC_DRIVER}"
    TQ_PSQL_ODBC_DRIVER="${TQ_PSQL_ODBC_DRIVER}"
    TQ_PG_PORT=${TQ_PG_PORT}
    TQ_ODBC_TEST_DATA="${PROJECT_SOURCE_DIR}/tests/odbc"
    TQ_POSTGRES_SCRIPT="${PROJECT_SOURCE_DIR}/scripts/lib/postgres.sh")
endif()
