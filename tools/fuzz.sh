#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time, starting from
# the seed corpus in tests/fuzz/corpus (copied, so the repository is never written).
# Fails on any crash or mismatch. FUZZ_SECONDS sets the time per target (default 30).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-30}
targets=(fuzz_value_file fuzz_number_writer fuzz_record_builder)
corpora=(value_file number_writer record_builder)

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)" --target "${targets[@]}" >/dev/null

work=$(mktemp -d "${TMPDIR:-/tmp}/reconv-fuzz-XXXXXX")
trap 'rm -rf "$work"' EXIT
for i in "${!targets[@]}"; do
    target=${targets[$i]}
    cp -r "tests/fuzz/corpus/${corpora[$i]}" "$work/$target"
    log="$work/$target.log"
    if ! (cd "$work" && "$OLDPWD/build/fuzz/tests/fuzz/$target" -max_total_time="$seconds" \
            -print_final_stats=1 -artifact_prefix="$work/$target-" "$work/$target") >"$log" 2>&1; then
        tail -n 40 "$log"
        echo "fuzz: $target FAILED"
        exit 1
    fi
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    echo "fuzz: $target passed, $runs executions in ${seconds}s"
done
