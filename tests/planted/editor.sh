#!/usr/bin/env bash
# Builds and runs the tests that guard the link editor (used by planted-faults, see README.md).
set -uo pipefail
build=${TQ_PLANTED_BUILD:-build/main}
targets=(settings_test frmMain_LinkModel_test frmMain_LinkRoundTrip_test frmMain_LinkEditor_test
  frmCheckLinks_test frmMain_test)
cmake --build "$build" --target "${targets[@]}" >/dev/null || exit 1
QT_QPA_PLATFORM=offscreen ctest --test-dir "$build" --output-on-failure --stop-on-failure \
  -R '^(settings_test|frmMain_LinkModel_test|frmMain_LinkRoundTrip_test|frmMain_LinkEditor_test|frmCheckLinks_test|frmMain_test)$'
