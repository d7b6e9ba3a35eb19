#!/usr/bin/env bash
# Builds and runs the robustness tests: every file call of both programs failed in turn,
# every power-loss state of a clean run, reconv2 killed at random moments, power cuts on
# ext4 and xfs after each call that changes the disk (as root), hostile environments, and
# the same sweep of failed calls with a report written and over value files edited by hand.
# Prints the figures the tests report. Usage: tools/robustness.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/robustness}"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
cmake --build "$build" -j "$(nproc)" --target test_fault_injection test_scanner_read_ahead test_crash_states \
  test_power_cut test_hostile test_report_faults test_edited_value_faults > /dev/null

log="$(mktemp)"
trap 'rm -f "$log"' EXIT
status=0
for test in "$build/tests/fault/test_fault_injection" "$build/tests/fault/test_scanner_read_ahead" \
  "$build/tests/fault/test_crash_states" "$build/tests/fault/test_power_cut" "$build/tests/test_hostile" \
  "$build/tests/fault/test_report_faults" "$build/tests/fault/test_edited_value_faults"; do
  if "$test" > "$log" 2>&1; then
    echo "passed: $(basename "$test")"
  else
    echo "FAILED: $(basename "$test")"
    grep -v '^\[robustness\]' "$log" | tail -40
    status=1
  fi
  grep '^\[robustness\]' "$log" | sed 's/^\[robustness\] /  /' || true
done
exit "$status"
