# LoadSettings and SaveSettings of 9,999 definitions against a plain read and write of the
# same bytes.
add_executable(bench_settings ${CMAKE_CURRENT_LIST_DIR}/settings/modDataStorage_bench.cpp)
target_link_libraries(bench_settings PRIVATE tq::settings benchmark::benchmark)

# A save that merges another administrator's edits into 9,999 Links, against a save to a file
# nobody else changed.
add_executable(bench_merge ${CMAKE_CURRENT_LIST_DIR}/settings/SettingsMerge_bench.cpp)
target_link_libraries(bench_merge PRIVATE tq::settings benchmark::benchmark)
