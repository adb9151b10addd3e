# The pattern matcher and the Format engine: any input gives a result or the engine's error.
tq_add_fuzzer(fuzz_format_like
  SOURCES ${PROJECT_SOURCE_DIR}/shared/platform/format/Like_fuzz.cpp
  LIBS tq::platform SECONDS 20 CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/corpus/format_like)
tq_add_fuzzer(fuzz_format_engine
  SOURCES ${PROJECT_SOURCE_DIR}/shared/platform/format/FormatEngine_fuzz.cpp
  LIBS tq::platform SECONDS 20 CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/corpus/format)
