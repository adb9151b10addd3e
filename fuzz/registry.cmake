# The hive-file reader on any text, with the writer's output read back.
tq_add_fuzzer(fuzz_registry_hive
  SOURCES ${PROJECT_SOURCE_DIR}/shared/platform/registry/HiveFile_fuzz.cpp
  LIBS tq::platform SECONDS 20)
