# A registry hive of 50,000 keys read against a plain read of the same file's bytes.
add_executable(bench_registry ${CMAKE_CURRENT_LIST_DIR}/registry/RegistryHive_bench.cpp)
target_link_libraries(bench_registry PRIVATE tq::platform benchmark::benchmark)
