# bench_runner: RunLookup over a store of 500 Links against SQLite and PostgreSQL, against the
# floors of the same 500 queries written directly on the ODBC API, with a login per query and
# on one held connection.
if(TARGET tq_runner)
  add_executable(bench_runner ${CMAKE_CURRENT_LIST_DIR}/runner/RunLookup_bench.cpp)
  target_link_libraries(bench_runner PRIVATE tq::runner tq::testsources benchmark::benchmark)
endif()
