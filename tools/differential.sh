#!/usr/bin/env bash
# Runs the programs of two builds over the same generated installations and compares
# everything they leave: console lines, exit status, the fatal line without its location
# digits, and every file of the data directory.
#   tools/differential.sh OLD_COMMIT [COUNT]
# builds OLD_COMMIT in a scratch worktree, and this checkout in build/default.
set -euo pipefail
cd "$(dirname "$0")/.."
old_commit=${1:?usage: tools/differential.sh OLD_COMMIT [COUNT]}
count=${2:-300}
work=$(mktemp -d "${TMPDIR:-/tmp}/reconv-differential-XXXXXX")
trap 'git worktree remove --force "$work/old-tree" >/dev/null 2>&1 || true; rm -rf "$work"' EXIT

git worktree add --detach -q "$work/old-tree" "$old_commit"
cmake -S "$work/old-tree" -B "$work/old-build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRECONV_TESTS=OFF >/dev/null
cmake --build "$work/old-build" -j "$(nproc)" --target reconv1 reconv2 >/dev/null
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)" --target reconv1 reconv2 make_sample >/dev/null
make_sample=build/default/tools/make_sample

# One program's run, its lines and status appended to `out`.
run_program() {
    local out=$1
    shift
    set +e
    "$@" >>"$out" 2>"$out.err"
    echo "status $?" >>"$out"
    set -e
    sed -E 's/ at [0-9A-F]{8}/ at XXXXXXXX/; s/TID=[0-9]+/TID=T/' "$out.err" >>"$out"
}

# One side: scan, the node file's value file edited where `edit` says (line and text of
# its first value), a dry run, convert, and a second run of the scan and the conversion
# over the result.
migrate() {
    local bin=$1 dir=$2 out=$3 edit=$4
    : >"$out"
    run_program "$out" "$bin/reconv1" "$dir"
    if [ -n "$edit" ] && [ -f "$dir/NODEFILE.TXT" ]; then sed -i "${edit%% *}s/^[^,\r]*/${edit#* }/" "$dir/NODEFILE.TXT"; fi
    run_program "$out" "$bin/reconv2" -n "$dir"
    run_program "$out" "$bin/reconv2" "$dir"
    run_program "$out" "$bin/reconv1" "$dir"
    run_program "$out" "$bin/reconv2" "$dir"
}

RANDOM=20261221
differences=0
for ((i = 1; i <= count; i++)); do
    groups=$((RANDOM % 40)) areas=$((RANDOM % 60)) nodes=$((RANDOM % 3000)) seed=$RANDOM
    # Every tenth one spans many chunks of the record loops, so that their workers run.
    if ((i % 10 == 0)); then groups=$((RANDOM % 1500)) areas=$((RANDOM % 2500)) nodes=$((RANDOM % 30000)); fi
    mkdir "$work/old" "$work/new"
    "$make_sample" "$work/old" "$groups" "$areas" "$nodes" "$seed"
    # Now and then a node file that is no whole number of records, or an empty one.
    case $((i % 7)) in
        3) truncate -s -1 "$work/old/NODEFILE.VDX" 2>/dev/null || true ;;
        5) : >"$work/old/FAREAS.VDX" ;;
    esac
    # Now and then a value too large, or a piece that is no number, in a node's line.
    edit=""
    if ((nodes > 0)); then
        case $((i % 5)) in
            2) edit="$((1 + seed % nodes)) 9999999999999999999999999999999999999999.00" ;;
            4) edit="$((1 + seed % nodes)) 1.2.3" ;;
        esac
    fi
    cp -r "$work/old/." "$work/new/"
    migrate "$work/old-build" "$work/old" "$work/old.out" "$edit"
    migrate build/default "$work/new" "$work/new.out" "$edit"
    sed -i "s|$work/old|DIR|g" "$work/old.out"
    sed -i "s|$work/new|DIR|g" "$work/new.out"
    if ! cmp -s "$work/old.out" "$work/new.out" || ! diff -r "$work/old" "$work/new" >/dev/null; then
        echo "differs: $groups group, $areas area, $nodes node records, seed $seed"
        diff "$work/old.out" "$work/new.out" | head -5 || true
        differences=$((differences + 1))
    fi
    rm -rf "$work/old" "$work/new" "$work/old.out"* "$work/new.out"*
done
echo "differential: $count installations, $differences differ"
[ "$differences" -eq 0 ]
