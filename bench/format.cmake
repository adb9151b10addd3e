# The Format engine against snprintf/strftime doing the same work; prints the ratios.
add_executable(bench_format ${CMAKE_CURRENT_LIST_DIR}/format/FormatEngine_bench.cpp)
target_link_libraries(bench_format PRIVATE tq::platform benchmark::benchmark)
