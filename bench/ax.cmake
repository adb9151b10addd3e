# bench_ax: a call into the AX stand-in (one transaction per member call) against a plain
# SQLite read of the same value.
add_executable(bench_ax ${CMAKE_CURRENT_LIST_DIR}/ax/bench_ax.cpp)
target_link_libraries(bench_ax PRIVATE tq::platform benchmark::benchmark)
