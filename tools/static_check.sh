#!/usr/bin/env bash
# Checks the archives of static programs (reconv-<version>-linux-<arch>.tar.gz): their
# members (the programs, their manual pages, the operator's README, the licence and the
# bundled sample), that each program is fully static and position-independent (no library, no
# interpreter, relocations read-only once done, no .comment section), and
# that the three programs, copied alone into an empty directory with a copy of the
# bundled sample, migrate it there as the root of their file system (chroot, or a mount
# namespace when not root); an archive for another architecture runs under the static
# qemu copied in beside them. Every output file and console line must be the native
# build's, byte for byte.
#
#   tools/static_check.sh --native BUILD ARCHIVE...
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=tools/sample_migration.sh
. "$src/tools/sample_migration.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "static check: FAIL: $*" >&2; exit 1; }
step() { echo "== $*"; }

read_check_arguments "$@"
archives=("${files[@]}")
[ -n "$native" ] && [ ${#archives[@]} -gt 0 ] || fail "usage: tools/static_check.sh --native BUILD ARCHIVE..."

programs=(reconv1 reconv2 reconv-verify)
pages=(reconv1.1 reconv2.1 reconv-verify.1)
sample_files=(FAREAS.VDX GRPFILE.VDX NODEFILE.VDX)

step "the native build's migration of the sample (the reference)"
run_native() { "$native/$1" "${@:2}"; }
migrate_sample "$work/reference" run_native

# Programs run with the current directory as the root of their file system; EMULATOR,
# when set, is the static qemu copied in there.
emulator=
in_empty_root() {
    if [ "$(id -u)" -eq 0 ]; then
        chroot "$PWD" ${emulator:+"/$emulator"} "/$1" "${@:2}"
    else
        unshare --map-root-user --root="$PWD" ${emulator:+"/$emulator"} "/$1" "${@:2}"
    fi
}

for archive in "${archives[@]}"; do
    name=$(basename "$archive" .tar.gz)
    step "$name.tar.gz"
    arch=${name##*-linux-}
    case "$arch" in
        x86_64) machine="x86-64" ;;
        aarch64) machine="ARM aarch64" ;;
        *) fail "$name: no architecture known by the name $arch" ;;
    esac

    listing=$(tar -tzvf "$archive")
    members=$(tar -tzf "$archive")
    expected=$(printf '%s\n' "$name/" "$name/README.md" "$name/LICENSE" "${programs[@]/#/$name/}" "${pages[@]/#/$name/}" \
        "$name/sample/" "${sample_files[@]/#/$name/sample/}" | LC_ALL=C sort)
    [ "$members" = "$expected" ] || fail "$name: the members are
$members
not
$expected"
    grep -qvE '^(-rw-r--r--|-rwxr-xr-x|drwxr-xr-x) root/root ' <<<"$listing" && fail "$name: a member's owner or mode is not root's 644 or 755:
$listing"
    echo "  $(wc -l <<<"$members") members, in order, owned by root: $(tr '\n' ' ' <<<"$members")"

    unpacked=$work/unpacked-$arch
    mkdir -p "$unpacked"
    tar -xzf "$archive" -C "$unpacked"
    cmp -s "$unpacked/$name/README.md" "$src/packaging/README.md" || fail "$name: README.md is not the operator's README"
    cmp -s "$unpacked/$name/LICENSE" "$src/LICENSE" || fail "$name: LICENSE is not the tree's"
    for file in "${sample_files[@]}"; do
        cmp -s "$unpacked/$name/sample/$file" "$src/sample/$file" || fail "$name: sample/$file is not the bundled sample's"
    done
    "$src/tools/readme_paths_check.sh" "$unpacked/$name" "$unpacked/$name/README.md" || fail "$name: README.md"
    for program in "${programs[@]}"; do
        binary=$unpacked/$name/$program
        description=$(file -b "$binary")
        case "$description" in
            *"$machine"*"static-pie linked"*) ;;
            *) fail "$name/$program: $description" ;;
        esac
        # A static-PIE program has a dynamic section for its own relocations only: no
        # library named there, no interpreter, and every relocation done before main.
        dynamic=$(readelf -d "$binary")
        ! grep -q '(NEEDED)' <<<"$dynamic" || fail "$name/$program needs a shared library"
        ! readelf -l "$binary" | grep -q INTERP || fail "$name/$program names an interpreter"
        grep -q 'GNU_RELRO' <(readelf -l "$binary") || fail "$name/$program has no read-only relocations"
        grep -qE '\(FLAGS(_1)?\).*NOW' <<<"$dynamic" || fail "$name/$program binds its symbols lazily"
        ! readelf -S "$binary" | grep -q '\.comment' || fail "$name/$program has a .comment section"
    done
    echo "  ${programs[*]}: $machine, static-PIE, no library needed, no interpreter, full RELRO, no .comment"
    for page in "${pages[@]}"; do
        warnings=$(MANWIDTH=80 man --warnings -l "$unpacked/$name/$page" 2>&1 >/dev/null)
        [ -z "$warnings" ] || fail "$name/$page renders with warnings: $warnings"
    done
    echo "  ${pages[*]} render cleanly"

    root=$work/root-$arch
    mkdir "$root"
    for program in "${programs[@]}"; do cp "$unpacked/$name/$program" "$root/"; done
    emulator=
    if [ "$arch" != "$(uname -m)" ]; then
        emulator=qemu-$arch-static
        cp "$(command -v "$emulator")" "$root/$emulator" || fail "no $emulator here"
    fi
    echo "  an empty root holding only $(cd "$root" && ls | tr '\n' ' ')"
    (cd "$root" && check_versions in_empty_root) || fail "$name: --version"
    migrate_sample "$root" in_empty_root
    same_migration "$work/reference" "$root" || fail "$name: the migration differs from the native build's"
done

echo "static check: PASS (${#archives[@]} archives)"
