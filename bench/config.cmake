# bench_config: the mapping tree's rebuild (RefreshTotalList) over Links grouped by AX
# application and alternating between applications, against the AX stand-in.
if(TARGET tq_config)
  add_executable(bench_config ${CMAKE_CURRENT_LIST_DIR}/config/RefreshTotalList_bench.cpp)
  target_link_libraries(bench_config PRIVATE tq::config benchmark::benchmark)
endif()
