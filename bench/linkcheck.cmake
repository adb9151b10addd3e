# bench_linkcheck: the check of 2,000 Links over 20 tables of one SQLite source, against the
# floor of the same login and table descriptions written directly on the ODBC API.
if(TARGET tq_lookupcore)
  add_executable(bench_linkcheck ${CMAKE_CURRENT_LIST_DIR}/linkcheck/LinkCheck_bench.cpp)
  target_link_libraries(bench_linkcheck PRIVATE tq::lookupcore tq::testsources SQLite::SQLite3
    benchmark::benchmark)
endif()
