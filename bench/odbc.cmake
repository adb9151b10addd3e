# bench_odbc: one connect-and-query step as the runner does it, against the same calls made
# directly on the ODBC API (SQLite driver), printed as a ratio.
add_executable(bench_odbc ${CMAKE_CURRENT_LIST_DIR}/odbc/Connection_bench.cpp)
target_link_libraries(bench_odbc PRIVATE tq::platform tq::testsources benchmark::benchmark)
