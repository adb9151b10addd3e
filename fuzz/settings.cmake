# LoadSettings on any bytes given as a settings file.
tq_add_fuzzer(fuzz_load_settings
  SOURCES ${PROJECT_SOURCE_DIR}/shared/settings/LoadSettings_fuzz.cpp
  LIBS tq::settings SECONDS 20)
