# The link editor and the mapping tree: the tree's pictures, and their tests.
target_sources(tq_config PRIVATE ${CMAKE_CURRENT_LIST_DIR}/TreeImages.cpp)

if(NOT TQ_FUZZ)
  tq_add_qttest(frmMain_LinkEditor_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/frmMain_LinkEditor_test.cpp
    LIBS tq::config nlohmann_json::nlohmann_json SQLite::SQLite3
    LABELS config qt e2e TIMEOUT 600)
  target_compile_definitions(frmMain_LinkEditor_test PRIVATE
    LOOKUPRUNNER_PATH="$<TARGET_FILE:lookuprunner>"
    AXSIM_PATH="$<TARGET_FILE:axsim>"
    AIHTOOL_PATH="$<TARGET_FILE:aihtool>"
    TQ_SQLITE_ODBC_DRIVER="${TQ_SQLITE_ODBC_DRIVER}")
  add_dependencies(frmMain_LinkEditor_test lookuprunner axsim aihtool)
endif()

# Edit and Update change nothing: the round trip of every kind of Link, and the editor's cases.
if(NOT TQ_FUZZ)
  tq_add_qttest(frmMain_LinkRoundTrip_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/frmMain_LinkRoundTrip_test.cpp
    LIBS tq::config nlohmann_json::nlohmann_json SQLite::SQLite3
    LABELS config qt)
  target_compile_definitions(frmMain_LinkRoundTrip_test PRIVATE
    AXSIM_PATH="$<TARGET_FILE:axsim>"
    TQ_SQLITE_ODBC_DRIVER="${TQ_SQLITE_ODBC_DRIVER}")
  add_dependencies(frmMain_LinkRoundTrip_test axsim)
endif()
