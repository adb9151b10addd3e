# Tests of the main window's own parts: AX generation, start-up and shut-down, the settings
# commands, the login, the small windows; the real program run unattended; the window seen
# from outside through the accessibility bus.
if(NOT TQ_FUZZ)
  tq_add_gtest(config_ax_test
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/modApplicationXtender_test.cpp
    LIBS tq::config LABELS config ax)
  set_property(TEST config_ax_test APPEND PROPERTY ENVIRONMENT QT_QPA_PLATFORM=offscreen)
endif()

if(NOT TQ_FUZZ)
  add_executable(frmMain_test ${CMAKE_CURRENT_SOURCE_DIR}/frmMain_test.cpp)
  set_target_properties(frmMain_test PROPERTIES AUTOMOC ON)
  target_include_directories(frmMain_test PRIVATE ${CMAKE_CURRENT_BINARY_DIR})
  target_link_libraries(frmMain_test PRIVATE tq::config Qt6::Test nlohmann_json::nlohmann_json)
  add_test(NAME frmMain_test COMMAND frmMain_test)
  set_tests_properties(frmMain_test PROPERTIES LABELS "config;qt" TIMEOUT 300
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LSAN_OPTIONS=suppressions=${TQ_LSAN_SUPPRESSIONS}")
endif()

# The window on a real X server, read through the accessibility bus from another process.
if(NOT TQ_FUZZ)
  add_test(NAME lookupconfig_atspi_test
    COMMAND bash ${PROJECT_SOURCE_DIR}/tests/atspi/lookupconfig_atspi_test.sh
      $<TARGET_FILE:lookupconfig> $<TARGET_FILE:axsim>)
  set_tests_properties(lookupconfig_atspi_test PROPERTIES LABELS "config;e2e;atspi" TIMEOUT 180
    ENVIRONMENT "LSAN_OPTIONS=suppressions=${TQ_LSAN_SUPPRESSIONS}")
endif()

# The real program, run unattended to its end.
if(NOT TQ_FUZZ)
  tq_add_gtest(lookupconfig_e2e_test
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/lookupconfig_e2e_test.cpp
    LIBS tq::settings nlohmann_json::nlohmann_json SQLite::SQLite3
    LABELS config e2e TIMEOUT 600)
  target_include_directories(lookupconfig_e2e_test PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_definitions(lookupconfig_e2e_test PRIVATE
    LOOKUPCONFIG_PATH="$<TARGET_FILE:lookupconfig>"
    LOOKUPRUNNER_PATH="$<TARGET_FILE:lookuprunner>"
    AXSIM_PATH="$<TARGET_FILE:axsim>"
    AIHTOOL_PATH="$<TARGET_FILE:aihtool>"
    TQ_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    TQ_SQLITE_ODBC_DRIVER="${TQ_SQLITE_ODBC_DRIVER}")
  add_dependencies(lookupconfig_e2e_test lookupconfig lookuprunner axsim aihtool)
endif()
