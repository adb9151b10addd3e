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

# Registers the test executable `name` as one CTest test: its labels, its time limit (300 s
# when none is given) and its environment.
function(tq_register_test name labels timeout environment)
  add_test(NAME ${name} COMMAND ${name})
  if(NOT timeout)
    set(timeout 300)
  endif()
  set_tests_properties(${name} PROPERTIES LABELS "${labels}" TIMEOUT ${timeout}
    ENVIRONMENT "${environment}")
endfunction()

# tq_add_gtest(NAME SOURCES a.cpp b.cpp LIBS tq::x LABELS core odbc [TIMEOUT s])
# One GoogleTest executable registered as one CTest test with the given labels.
function(tq_add_gtest name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  tq_register_test(${name} "${T_LABELS}" "${T_TIMEOUT}"
    "LSAN_OPTIONS=suppressions=${TQ_LSAN_SUPPRESSIONS};TQ_SOURCE_DIR=${CMAKE_SOURCE_DIR};TQ_BINARY_DIR=${CMAKE_BINARY_DIR}")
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

# tq_add_qttest(NAME SOURCES a.cpp LIBS tq::x LABELS config qt [TIMEOUT s])
# A QtTest window test run offscreen as one CTest test. ODBC drivers without frame pointers
# need the full unwind for tests/lsan.supp to match their frames.
function(tq_add_qttest name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  set_target_properties(${name} PROPERTIES AUTOMOC ON)
  target_link_libraries(${name} PRIVATE ${T_LIBS} Qt6::Test)
  tq_register_test(${name} "${T_LABELS}" "${T_TIMEOUT}"
    "QT_QPA_PLATFORM=offscreen;LC_ALL=C.UTF-8;LSAN_OPTIONS=suppressions=${TQ_LSAN_SUPPRESSIONS};ASAN_OPTIONS=fast_unwind_on_malloc=0")
endfunction()
