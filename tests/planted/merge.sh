#!/usr/bin/env bash
# Builds and runs the tests that guard the shared settings file: the merging save, its
# questions, and the file's lock and mode (used by planted-faults, see README.md), the quick
# ones first; stops at the first that fails.
set -uo pipefail
build=${TQ_PLANTED_BUILD:-build/main}
tests=(settings_test settings_share_test settings_lock_test)
cmake --build "$build" --target "${tests[@]}" lookupconfig_e2e_test lookupconfig aihtool axsim \
  >/dev/null || exit 1
for test in "${tests[@]}"; do
  ctest --test-dir "$build" --output-on-failure -R "^${test}\$" || exit 1
done
# Two real lookupconfig processes saving one file at once.
GTEST_FILTER='SharedFile.*' ctest --test-dir "$build" --output-on-failure \
  -R '^lookupconfig_e2e_test$' || exit 1
