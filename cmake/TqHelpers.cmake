# Build helpers shared by every folder: warnings, sanitizers, and test registration.

add_compile_options(-Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion)
if(TQ_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
if(TQ_FUZZ)
  # Every library is instrumented for coverage; only the fuzz targets link the fuzzer main.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# Suppressions for leaks inside ODBC drivers, which we do not own.
set(TQ_LSAN_SUPPRESSIONS ${CMAKE_SOURCE_DIR}/tests/lsan.supp)

# The environment every test runs in: the leak checker's suppressions, the source and build
# folders, and a state folder of the build's own, so that no run a test makes writes the
# history or trace of whoever runs the tests. Window tests add the offscreen platform and a
# fixed locale.
set(TQ_TEST_ENV
  "LSAN_OPTIONS=suppressions=${TQ_LSAN_SUPPRESSIONS}"
  "TQ_SOURCE_DIR=${CMAKE_SOURCE_DIR}"
  "TQ_BINARY_DIR=${CMAKE_BINARY_DIR}"
  "XDG_STATE_HOME=${CMAKE_BINARY_DIR}/test-state")
# ODBC drivers without frame pointers need the full unwind for tests/lsan.supp to match
# their frames.
set(TQ_QTTEST_ENV ${TQ_TEST_ENV} "QT_QPA_PLATFORM=offscreen" "LC_ALL=C.UTF-8"
  "ASAN_OPTIONS=fast_unwind_on_malloc=0")

# tq_add_test_run(NAME EXECUTABLE exe [ARGS ...] LABELS ... [TIMEOUT s] [ENV k=v ...]
#                 [FIXTURES f ...] [SERIAL] [QT])
# One CTest run of a test executable: its labels, its time limit (300 s when none is given),
# the servers it needs (fixtures) and its environment.
function(tq_add_test_run name)
  cmake_parse_arguments(R "SERIAL;QT" "EXECUTABLE;TIMEOUT" "ARGS;LABELS;ENV;FIXTURES" ${ARGN})
  add_test(NAME ${name} COMMAND ${R_EXECUTABLE} ${R_ARGS})
  if(NOT R_TIMEOUT)
    set(R_TIMEOUT 300)
  endif()
  if(R_QT)
    set(env ${TQ_QTTEST_ENV} ${R_ENV})
  else()
    set(env ${TQ_TEST_ENV} ${R_ENV})
  endif()
  set_tests_properties(${name} PROPERTIES LABELS "${R_LABELS}" TIMEOUT ${R_TIMEOUT}
    ENVIRONMENT "${env}")
  if(R_FIXTURES)
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED "${R_FIXTURES}")
  endif()
  if(R_SERIAL)
    set_tests_properties(${name} PROPERTIES RUN_SERIAL TRUE)
  endif()
endfunction()

# Options shared by tq_add_gtest and tq_add_qttest:
#   SOURCES, LIBS        what the executable is built from
#   LABELS, TIMEOUT, ENV, FIXTURES, SERIAL   as for tq_add_test_run
#   DEFINES              compile definitions beyond the test data sources (tq::testsources)
#   PROGRAMS             programs the test runs: each defines <PROGRAM>_PATH and is built first
#   NO_RUN               build only; the runs are registered with tq_add_test_run
function(tq_add_test_executable kind name)
  cmake_parse_arguments(T "SERIAL;NO_RUN" "TIMEOUT"
    "SOURCES;LIBS;LABELS;ENV;FIXTURES;DEFINES;PROGRAMS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  set(run_options "")
  if(kind STREQUAL "qt")
    set_target_properties(${name} PROPERTIES AUTOMOC ON)
    target_link_libraries(${name} PRIVATE ${T_LIBS} Qt6::Test)
    list(APPEND run_options QT)
  else()
    target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  endif()
  target_link_libraries(${name} PRIVATE tq::testsources)
  target_compile_definitions(${name} PRIVATE ${T_DEFINES})
  foreach(program ${T_PROGRAMS})
    string(TOUPPER ${program} upper)
    target_compile_definitions(${name} PRIVATE ${upper}_PATH="$<TARGET_FILE:${program}>")
    add_dependencies(${name} ${program})
  endforeach()
  if(T_SERIAL)
    list(APPEND run_options SERIAL)
  endif()
  if(NOT T_NO_RUN)
    tq_add_test_run(${name} EXECUTABLE ${name} LABELS ${T_LABELS} TIMEOUT "${T_TIMEOUT}"
      ENV ${T_ENV} FIXTURES ${T_FIXTURES} ${run_options})
  endif()
endfunction()

# tq_add_gtest(NAME SOURCES a.cpp LIBS tq::x LABELS core odbc [options above])
# One GoogleTest executable registered as one CTest test.
function(tq_add_gtest name)
  tq_add_test_executable(gtest ${name} ${ARGN})
endfunction()

# tq_add_qttest(NAME SOURCES a.cpp LIBS tq::x LABELS config qt [options above])
# A QtTest window test run offscreen as one CTest test.
function(tq_add_qttest name)
  tq_add_test_executable(qt ${name} ${ARGN})
endfunction()

# tq_add_fuzzer(NAME SOURCES a.cpp LIBS tq::x SECONDS 20 [CORPUS dir])
# A libFuzzer target, run by CTest for a bounded time under the label "fuzz".
function(tq_add_fuzzer name)
  cmake_parse_arguments(F "" "SECONDS;CORPUS" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${F_SOURCES})
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  if(NOT F_SECONDS)
    set(F_SECONDS 20)
  endif()
  set(work ${CMAKE_CURRENT_BINARY_DIR}/${name}_corpus)
  set(args -max_total_time=${F_SECONDS} -timeout=5 -rss_limit_mb=2048 ${work})
  if(F_CORPUS)
    list(APPEND args ${F_CORPUS})
  endif()
  add_test(NAME ${name} COMMAND ${CMAKE_COMMAND} -E env LSAN_OPTIONS=suppressions=${TQ_LSAN_SUPPRESSIONS}
    sh -c "mkdir -p '${work}' && exec \"$0\" \"$@\"" $<TARGET_FILE:${name}> ${args})
  set_tests_properties(${name} PROPERTIES LABELS fuzz TIMEOUT 600)
endfunction()
