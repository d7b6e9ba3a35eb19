# Sourced by the checks of the release files: their arguments, the bundled sample migrated
# by one build of the programs, the comparison of two such migrations, and the --version
# line expected.

reconv_top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
reconv_project_version=$(sed -n 's/^project(reconv VERSION \([0-9.]*\).*/\1/p' "$reconv_top/CMakeLists.txt")

# read_check_arguments ARGUMENT...: a check's arguments `--native BUILD FILE...` into
# `native` (BUILD's absolute path) and `files` (each FILE's); an unknown option ends the
# check through its own `fail`.
read_check_arguments() {
    native=
    files=()
    while [ $# -gt 0 ]; do
        case "$1" in
            --native) native=$(cd "$2" && pwd); shift 2 ;;
            -*) fail "unknown option $1" ;;
            *) files+=("$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"); shift ;;
        esac
    done
}

# migrate_sample PLACE RUN...: puts the bundled sample into PLACE/data and PLACE/backup and,
# with PLACE as the current directory, runs through the command RUN (a program's name and its
# arguments follow it) `reconv1 data`, `reconv2 data` and `reconv-verify backup data`.
# Standard output, standard error and exit status of each are kept beside PLACE in
# PLACE.<program>.out, .err and .status, so that nothing but the data is in PLACE.
migrate_sample() {
    local place=$1
    shift
    local run=("$@") step program status
    mkdir -p "$place/data" "$place/backup"
    cp "$reconv_top"/sample/*.VDX "$place/data/"
    cp "$reconv_top"/sample/*.VDX "$place/backup/"
    for step in "reconv1 data" "reconv2 data" "reconv-verify backup data"; do
        # shellcheck disable=SC2086 # the step's words are its program and arguments
        set -- $step
        program=$1
        status=0
        (cd "$place" && "${run[@]}" "$@") >"$place.$program.out" 2>"$place.$program.err" || status=$?
        echo "$status" >"$place.$program.status"
    done
}

# same_migration REFERENCE PLACE [crlf]: every data and value file of PLACE byte-identical to
# REFERENCE's, the same names and nothing more, and each program's console lines and status
# the same (with "crlf", the reference's lines each ended by CR LF). Prints what differs.
same_migration() {
    local reference=$1 place=$2 line_ends=${3:-lf} differences=0 name program
    if [ "$(cd "$reference/data" && ls -1)" != "$(cd "$place/data" && ls -1)" ]; then
        echo "  the data directory holds $(cd "$place/data" && ls -1 | tr '\n' ' '), the reference's $(cd "$reference/data" && ls -1 | tr '\n' ' ')"
        differences=$((differences + 1))
    fi
    for name in $(cd "$reference/data" && ls -1); do
        cmp -s "$reference/data/$name" "$place/data/$name" || {
            echo "  $name differs from the native build's"
            differences=$((differences + 1))
        }
    done
    for program in reconv1 reconv2 reconv-verify; do
        if [ "$(cat "$reference.$program.status")" != 0 ]; then
            echo "  the reference's $program ended with status $(cat "$reference.$program.status")"
            differences=$((differences + 1))
        fi
        if [ "$(cat "$place.$program.status")" != "$(cat "$reference.$program.status")" ]; then
            echo "  $program ended with status $(cat "$place.$program.status"): $(head -c 300 "$place.$program.err")"
            differences=$((differences + 1))
        fi
        if [ "$line_ends" = crlf ]; then
            cmp -s <(sed 's/$/\r/' "$reference.$program.out") "$place.$program.out"
        else
            cmp -s "$reference.$program.out" "$place.$program.out"
        fi || {
            echo "  $program's lines differ from the native build's:"
            diff "$reference.$program.out" "$place.$program.out" | head -n 10 | sed 's/^/    /'
            differences=$((differences + 1))
        }
    done
    [ "$differences" -eq 0 ] || return 1
    echo "  $(ls -1 "$place/data" | wc -l) files and $(cat "$place".*.out | wc -l) console lines identical to the native build's"
}

# The text after "(reconv) " in `--version` of programs built from the git tree at $1: at
# HEAD as it was committed, or with "tree" as $2, from the tree as it is (changes count).
expected_version() {
    local tree=$1 from=${2:-commit}
    local commit
    commit=$(git -C "$tree" rev-parse --short=12 HEAD)
    if [ "$from" = tree ] && [ -n "$(git --no-optional-locks -C "$tree" status --porcelain)" ]; then
        echo "$reconv_project_version (not a release: commit $commit, modified)"
    elif git -C "$tree" tag --points-at HEAD | grep -qx "v$reconv_project_version"; then
        echo "$reconv_project_version"
    else
        echo "$reconv_project_version (not a release: commit $commit)"
    fi
}

# check_versions RUN...: each program's `--version` through RUN begins with the line
# "<program> (reconv) " and $RECONV_EXPECTED_VERSION (or, without it, the project's version
# and whatever follows), and its copyright line follows.
check_versions() {
    local program answer line
    for program in reconv1 reconv2 reconv-verify; do
        answer=$("$@" "$program" --version) || { echo "  $program --version failed"; return 1; }
        answer=${answer//$'\r'/}
        line=${answer%%$'\n'*}
        case "$answer" in
            *$'\n'"Copyright (C) "*) ;;
            *) echo "  $program --version has no copyright line"; return 1 ;;
        esac
        if [ -n "${RECONV_EXPECTED_VERSION:-}" ]; then
            [ "$line" = "$program (reconv) $RECONV_EXPECTED_VERSION" ] ||
                { echo "  $program --version says '$line', not '$program (reconv) $RECONV_EXPECTED_VERSION'"; return 1; }
        else
            case "$line" in
                "$program (reconv) $reconv_project_version" | "$program (reconv) $reconv_project_version (not a release: "*) ;;
                *) echo "  $program --version says '$line'"; return 1 ;;
            esac
        fi
    done
    echo "  --version: $line"
}
