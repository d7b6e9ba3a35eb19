#!/usr/bin/env bash
# Builds the whole test suite with AddressSanitizer and UndefinedBehaviorSanitizer and
# runs it; any report fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
cmake --preset sanitize
cmake --build --preset sanitize -j "$(nproc)"
ctest --preset sanitize -j "$(nproc)"

# Both programs' threaded record loops once more under ThreadSanitizer: the tests that
# run them, and the way back's digests taken on workers, with the programs they start
# built under the sanitizer too (the preset's filter leaves out the scanner's full disk
# made by a file-size limit of 0: the sanitizer's run-time writes a file of its own as
# the program starts).
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:exitcode=66}
cmake --preset tsan
cmake --build --preset tsan -j "$(nproc)" --target reconv1 reconv2 reconv-verify make_sample \
  test_converter test_converter_differential test_line_reader test_scanner test_scanner_differential \
  test_backup_and_restore test_piece_digester
ctest --preset tsan -j "$(nproc)"
