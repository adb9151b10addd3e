#!/usr/bin/env bash
# Builds and runs the tests that guard the link editor (used by planted-faults, see README.md),
# the quick ones first; stops at the first that fails.
set -uo pipefail
build=${TQ_PLANTED_BUILD:-build/main}
tests=(settings_test frmMain_LinkRoundTrip_test frmMain_LinkModel_test frmMain_LinkEditor_test
  frmCheckLinks_test frmMain_test)
cmake --build "$build" --target "${tests[@]}" >/dev/null || exit 1
for test in "${tests[@]}"; do
  QT_QPA_PLATFORM=offscreen ctest --test-dir "$build" --output-on-failure -R "^${test}\$" || exit 1
done
