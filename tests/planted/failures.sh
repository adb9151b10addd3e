#!/usr/bin/env bash
# Builds and runs the tests that guard lookups under failure: what a refused, timed-out or
# lost row request does to its Links, how often it is waited for, and how it is named (used
# by planted-faults, see README.md), the quick ones first; stops at the first that fails.
set -uo pipefail
build=${TQ_PLANTED_BUILD:-build/main}
tests=(odbc_sqlite_test lookuprunner_generated_test odbc_statement_deadline_test
  lookuprunner_failures_e2e_test)
cmake --build "$build" --target "${tests[@]}" lookuprunner aihtool axsim >/dev/null || exit 1
for test in "${tests[@]}"; do
  ctest --test-dir "$build" --output-on-failure -R "^${test}\$" || exit 1
done
