# fuzz_odbc_text: connection strings, driver messages and decimal texts, as they come from
# settings files and drivers.
tq_add_fuzzer(fuzz_odbc_text
  SOURCES ${PROJECT_SOURCE_DIR}/shared/platform/odbc/Connection_fuzz.cpp
  LIBS tq::platform SECONDS 20)
