#!/usr/bin/env bash
# Builds and runs the tests that guard the Overwrite preference and the history of replaced
# values (used by planted-faults, see README.md), the quick ones first; stops at the first
# that fails.
set -uo pipefail
build=${TQ_PLANTED_BUILD:-build/main}
tests=(diagnostics_test lookuprunner_generated_test lookuprunner_overwrite_e2e_test)
cmake --build "$build" --target "${tests[@]}" lookuprunner aihtool axsim >/dev/null || exit 1
for test in "${tests[@]}"; do
  ctest --test-dir "$build" --output-on-failure -R "^${test}\$" || exit 1
done
