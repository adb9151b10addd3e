# bench_diagnostics: one step-trace entry against an open-append-close of the same bytes, and
# FindLast against string_view::rfind; prints the ratios.
add_executable(bench_diagnostics ${CMAKE_CURRENT_LIST_DIR}/diagnostics/Diagnostics_bench.cpp)
target_link_libraries(bench_diagnostics PRIVATE tq::diagnostics benchmark::benchmark)
