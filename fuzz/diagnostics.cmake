# FindLast, the report's number forms, the history's lines and the dialog log's JSON lines.
tq_add_fuzzer(fuzz_diagnostics
  SOURCES ${PROJECT_SOURCE_DIR}/shared/diagnostics/Diagnostics_fuzz.cpp
  LIBS tq::diagnostics SECONDS 20 CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/corpus/diagnostics)
