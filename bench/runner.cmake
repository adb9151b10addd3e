# bench_runner: RunLookup over a store of 500 Links against SQLite and PostgreSQL, against the
# floors of the same 500 queries written directly on the ODBC API, with a login per query and
# on one held connection.
if(TARGET tq_runner)
  add_executable(bench_runner ${CMAKE_CURRENT_LIST_DIR}/runner/RunLookup_bench.cpp)
  target_link_libraries(bench_runner PRIVATE tq::runner tq::testsources benchmark::benchmark)
endif()

# bench_rows: twenty Links on one PostgreSQL table through a proxy that holds every byte 2 ms
# each way, against one login and one statement through it.
if(TARGET tq_runner)
  add_executable(bench_rows ${CMAKE_CURRENT_LIST_DIR}/runner/RowRequest_bench.cpp)
  target_link_libraries(bench_rows PRIVATE tq::runner tq::testsources benchmark::benchmark
    Threads::Threads)
endif()
