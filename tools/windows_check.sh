#!/usr/bin/env bash
# The Windows programs, built with MinGW-w64 and run under wine: the unit tests, then the
# bundled sample's migration and a few scenarios that the Windows host handles its own way
# (drive letters and backslashes, lower-case names, the current directory, a directory
# held by another program, a value too large for a 6-byte real and the line that names it,
# a data file passed over with its reason, a value file edited by hand, the dry run), and
# reconv-verify on the lower-case migration, also given its directories the wrong way
# round. Every output file is compared byte for byte with what the native build leaves in
# the same scenario; console lines must be the native ones ended by CR LF. Any difference
# fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
started=$SECONDS
jobs=$(nproc 2>/dev/null || echo 4)

need=()
command -v cmake >/dev/null 2>&1 || need+=(cmake)
command -v g++ >/dev/null 2>&1 || need+=(g++)
command -v x86_64-w64-mingw32-g++-posix >/dev/null 2>&1 || need+=(g++-mingw-w64-x86-64-posix mingw-w64)
command -v wine >/dev/null 2>&1 || need+=(wine64 wine)
[ -f /usr/src/googletest/CMakeLists.txt ] || need+=(googletest)
[ -f /usr/include/gtest/gtest.h ] || need+=(libgtest-dev)
if [ ${#need[@]} -gt 0 ]; then
    echo "== installing ${need[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq "${need[@]}" >/dev/null
fi

echo "== native programs (the reference)"
cmake --preset default >/dev/null
cmake --build --preset default -j "$jobs" --target reconv1 reconv2 reconv-verify >/dev/null
native=$root/build/default

echo "== Windows programs and unit tests"
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$jobs" >/dev/null
win=$root/build/windows

# wine keeps its own prefix in the build tree, quiet, without a desktop window.
export WINEPREFIX=$win/wine-prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" DISPLAY=
mkdir -p "$WINEPREFIX"
# One wine server for the whole check, started before any program (one left by an earlier
# run ended first): left alone it ends a few seconds after each program, and a program
# started just as it ends loses its connection to it.
stop_wine() { wineserver -k 2>/dev/null || true; }
stop_wine
wineserver -p
trap stop_wine EXIT
wine cmd /c exit >/dev/null 2>&1 || true
unset VELDOR veldor || true

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# The Windows name of a path of the build machine (wine's drive Z: is the root).
winpath() { printf 'Z:%s' "${1//\//\\}"; }

echo "== unit tests under wine"
unit_tests=0
for exe in "$win"/tests/test_*.exe; do
    if ! (cd "$win/tests" && wine "$exe" --gtest_brief=1 >"$exe.log" 2>&1); then
        fail "$(basename "$exe")"
        tail -20 "$exe.log"
    fi
    unit_tests=$((unit_tests + $(grep -aoE '[0-9]+ tests? from [0-9]+ test suites? ran' "$exe.log" | head -1 |
        grep -oE '^[0-9]+' || echo 0)))
done
echo "   $unit_tests unit tests passed in $(ls "$win"/tests/test_*.exe | wc -l) programs"

scratch=$(mktemp -d "${TMPDIR:-/tmp}/windows_check.XXXXXX")
[ -n "${WINDOWS_CHECK_KEEP:-}" ] || trap 'stop_wine; rm -rf "$scratch"' EXIT

# A run of one program: native in $1/N, Windows in $1/W, each leaving out, err and status.
# Arguments after the program name: the data directory argument for each ("-" for none),
# and "cwd" to run in the data directory itself. NATIVE_ARGS and WINDOWS_ARGS go before it.
run_both() {
    local dir=$1 program=$2 native_arg=$3 windows_arg=$4 where=${5:-}
    local ncwd=$scratch wcwd=$scratch
    [ "$where" = cwd ] && ncwd=$dir/N && wcwd=$dir/W
    local nargs=(${NATIVE_ARGS:-}) wargs=(${WINDOWS_ARGS:-})
    [ "$native_arg" != - ] && nargs+=("$native_arg")
    [ "$windows_arg" != - ] && wargs+=("$windows_arg")
    set +e
    (cd "$ncwd" && env ${NATIVE_ENV:-} "$native/$program" "${nargs[@]}") >"$dir/n.out" 2>"$dir/n.err"
    echo $? >"$dir/n.status"
    (cd "$wcwd" && env ${WINDOWS_ENV:-} wine "$win/$program.exe" "${wargs[@]}") >"$dir/w.out" 2>"$dir/w.err"
    echo $? >"$dir/w.status"
    set -e
}

# reconv-verify on both builds: verify_both DIR NATIVE_OLD NATIVE_NEW WINDOWS_OLD WINDOWS_NEW,
# leaving out, err and status in DIR as run_both does.
verify_both() {
    local dir=$1
    set +e
    (cd "$scratch" && "$native/reconv-verify" "$2" "$3") >"$dir/n.out" 2>"$dir/n.err"
    echo $? >"$dir/n.status"
    (cd "$scratch" && wine "$win/reconv-verify.exe" "$(winpath "$4")" "$(winpath "$5")") >"$dir/w.out" 2>"$dir/w.err"
    echo $? >"$dir/w.status"
    set -e
}

# The console of the Windows run is the native one with CR LF line ends.
same_console() {
    local dir=$1 label=$2
    if ! cmp -s <(sed 's/$/\r/' "$dir/n.out") "$dir/w.out"; then
        fail "$label: standard output differs"
        diff <(sed 's/$/\r/' "$dir/n.out" | od -c) <(od -c "$dir/w.out") | head -10
    fi
    if ! cmp -s "$dir/n.status" "$dir/w.status"; then
        fail "$label: exit status $(cat "$dir/w.status"), native $(cat "$dir/n.status")"
    fi
}

# Every file of the two data directories, by name and by content.
same_files() {
    local dir=$1 label=$2
    if ! diff <(cd "$dir/N" && ls -1) <(cd "$dir/W" && ls -1) >/dev/null; then
        fail "$label: the directories hold other names"
        diff <(cd "$dir/N" && ls -1) <(cd "$dir/W" && ls -1) | head -10
        return
    fi
    local name
    for name in $(cd "$dir/N" && ls -1); do
        cmp -s "$dir/N/$name" "$dir/W/$name" || fail "$label: $name differs"
        compared=$((compared + 1))
    done
}

fresh() {  # fresh DIR [lower]: the bundled sample in DIR/N and DIR/W
    local dir=$1
    mkdir -p "$dir/N" "$dir/W"
    local file
    for file in "$root"/sample/*.VDX; do
        local name
        name=$(basename "$file")
        [ "${2:-}" = lower ] && name=$(echo "$name" | tr '[:upper:]' '[:lower:]')
        cp "$file" "$dir/N/$name"
        cp "$file" "$dir/W/$name"
    done
}

compared=0
scenarios=0

echo "== the bundled sample, DataDir as a drive letter path ending in a backslash"
d=$scratch/sample; fresh "$d"
for program in reconv1 reconv2; do
    run_both "$d" "$program" "$d/N/" "$(winpath "$d/W")\\"
    same_console "$d" "sample $program"
    same_files "$d" "sample $program"
done
grep -q "successfully converted" "$d/w.out" || fail "sample: nothing converted"
scenarios=$((scenarios + 1))

echo "== lower-case names, DataDir from VELDOR with a trailing backslash"
d=$scratch/lower; fresh "$d" lower
cp -r "$d/N" "$d/backup"
for program in reconv1 reconv2; do
    NATIVE_ENV="VELDOR=$d/N/" WINDOWS_ENV="VELDOR=$(winpath "$d/W")\\" run_both "$d" "$program" - -
    same_console "$d" "lower-case $program"
    same_files "$d" "lower-case $program"
done
scenarios=$((scenarios + 1))

echo "== reconv-verify on the lower-case migration, then given it the wrong way round"
verify_both "$d" "$d/backup" "$d/N" "$d/backup" "$d/W"
same_console "$d" "lower-case reconv-verify"
[ "$(grep -ac 'all match' "$d/w.out")" = 3 ] || fail "lower-case reconv-verify: not every file matches"
verify_both "$d" "$d/N" "$d/backup" "$d/W" "$d/backup"
same_console "$d" "swapped reconv-verify"
[ "$(cat "$d/w.status")" = 2 ] || fail "swapped reconv-verify: exit status $(cat "$d/w.status"), not 2"
grep -aq "the directories seem to be given the wrong way round" "$d/w.err" || fail "swapped reconv-verify: no line"
scenarios=$((scenarios + 1))

echo "== DataDir is the current directory"
d=$scratch/current; fresh "$d"
for program in reconv1 reconv2; do
    run_both "$d" "$program" - - cwd
    same_console "$d" "current directory $program"
    same_files "$d" "current directory $program"
done
scenarios=$((scenarios + 1))

echo "== a value too large for a 6-byte real: the line that names it, then the fatal line"
d=$scratch/overflow; fresh "$d"
run_both "$d" reconv1 "$d/N" "$(winpath "$d/W")"
big="1$(printf '0%.0s' $(seq 39))"
for side in N W; do
    sed -i "2s/^\([^,]*\),[^,]*,/\1,$big,/" "$d/$side/NODEFILE.TXT"
done
same_files "$d" "overflow value files"
run_both "$d" reconv2 "$d/N" "$(winpath "$d/W")"
same_console "$d" "overflow reconv2"
same_files "$d" "overflow reconv2"
[ "$(cat "$d/w.status")" = 205 ] || fail "overflow: exit status $(cat "$d/w.status"), not 205"
# The converter's fatal line, thread id aside: the same bytes, its own CR LF included.
if ! cmp -s <(sed 's/TID=[0-9]*/TID=N/' "$d/n.err") <(sed 's/TID=[0-9]*/TID=N/' "$d/w.err"); then
    fail "overflow: the fatal line differs"
    od -c "$d/n.err" | head -5; od -c "$d/w.err" | head -5
fi
grep -aqE '^Runtime error 205 at [0-9A-F]{8} TID=[0-9]+\.'$'\r''$' "$d/w.err" || fail "overflow: no converter's line"
grep -aq "^NODEFILE.TXT line 2 value 2 is too large for a 6-byte real, NODEFILE.VDX left as it was; NODEFILE.TMP, incomplete, is removed by the next run"$'\r''$' "$d/w.out" ||
    fail "overflow: no line naming the value"
scenarios=$((scenarios + 1))

echo "== a value file edited by hand: a piece that is not a number, and the scanner's own NAN"
d=$scratch/edited; fresh "$d"
run_both "$d" reconv1 "$d/N" "$(winpath "$d/W")"
for side in N W; do
    sed -i '1s/^\([^,]*\),.*\r$/\1,1OOO.00\r/' "$d/$side/GRPFILE.TXT"
    sed -i '1s/^[^,]*,/NAN,/' "$d/$side/FAREAS.TXT"
done
run_both "$d" reconv2 "$d/N" "$(winpath "$d/W")"
same_console "$d" "edited reconv2"
same_files "$d" "edited reconv2"
grep -aq "^GRPFILE.TXT line 1 value 2 is not a number; correct the line, or run RECONV1 to write the whole file anew (an edited one is kept as GRPFILE.TXT.edited)"$'\r''$' "$d/w.out" ||
    fail "edited: no line for the piece that is not a number"
grep -aq "^FAREAS.VDX successfully converted"$'\r''$' "$d/w.out" || fail "edited: NAN did not read as 0"
scenarios=$((scenarios + 1))

echo "== the dry run: what a conversion would do, nothing written"
d=$scratch/dry; fresh "$d"
run_both "$d" reconv1 "$d/N" "$(winpath "$d/W")"
(cd "$d/W" && sha256sum ./* >"$d/before.sums")
NATIVE_ARGS=--dry-run WINDOWS_ARGS=--dry-run run_both "$d" reconv2 "$d/N" "$(winpath "$d/W")"
same_console "$d" "dry run"
same_files "$d" "dry run"
(cd "$d/W" && sha256sum --quiet -c "$d/before.sums") || fail "dry run: a file changed"
[ "$(grep -ac 'can be converted' "$d/w.out")" = 3 ] || fail "dry run: not every file can be converted"
[ "$(cat "$d/w.status")" = 0 ] || fail "dry run: exit status $(cat "$d/w.status"), not 0"
scenarios=$((scenarios + 1))

echo "== a temporary file's name held by a directory: that data file passed over, with its reason"
d=$scratch/passed; fresh "$d"
run_both "$d" reconv1 "$d/N" "$(winpath "$d/W")"
mkdir "$d/N/GRPFILE.TMP" "$d/W/GRPFILE.TMP"
run_both "$d" reconv2 "$d/N" "$(winpath "$d/W")"
same_console "$d" "passed over reconv2"
grep -aq "^GRPFILE.TMP cannot be created (error 5: access denied), GRPFILE.VDX passed over"$'\r''$' "$d/w.out" ||
    fail "passed over: no line for the data file passed over"
rmdir "$d/N/GRPFILE.TMP" "$d/W/GRPFILE.TMP"
same_files "$d" "passed over reconv2"
scenarios=$((scenarios + 1))

echo "== a second program in a directory that another holds"
d=$scratch/held; fresh "$d"
for program in reconv1 reconv2; do
    set +e
    (cd "$scratch" && wine "$win/tests/hold_directory.exe" "$(winpath "$d/W")" "$(winpath "$win/$program.exe")" \
        "$(winpath "$d/W")") >"$d/w.out" 2>"$d/w.err"
    status=$?
    set -e
    [ "$status" = 32 ] || { fail "held $program: exit status $status, not 32"; cat "$d/w.err"; }
    grep -aq "another reconv1 or reconv2 is working in" "$d/w.err" || fail "held $program: no message"
done
# Nothing was written: the data files are the sample's, and nothing else stands there.
same_files "$d" "held directory"
scenarios=$((scenarios + 1))

took=$((SECONDS - started))
if [ "$failures" -ne 0 ]; then
    echo "== windows check FAILED: $failures failures ($took s)"
    exit 1
fi
echo "== windows check passed: $unit_tests unit tests, $scenarios scenarios, $compared files byte-identical to the native build's, $took s"
