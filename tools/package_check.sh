#!/usr/bin/env bash
# Checks the Debian and RPM packages: their metadata and file lists, then each unpacked
# into a scratch root, its programs run from there on a copy of the bundled sample
# installation (sample/*.VDX) with every output byte-compared with the native build's,
# and its manual pages rendered.
#
#   tools/package_check.sh                          builds both packages from this tree (cpack)
#   tools/package_check.sh --native BUILD PACKAGE...   checks the given .deb and .rpm files,
#                                                   with the programs in BUILD as the reference
#
# Run as root on a fresh Debian 12 machine, it first installs what is missing (cmake, g++,
# dpkg-dev, rpm, file, man-db, groff) with apt-get.
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=tools/sample_migration.sh
. "$src/tools/sample_migration.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "package check: FAIL: $*" >&2; exit 1; }
step() { echo "== $*"; }

native=
packages=()
while [ $# -gt 0 ]; do
    case "$1" in
        --native) native=$(cd "$2" && pwd); shift 2 ;;
        -*) fail "unknown option $1" ;;
        *) packages+=("$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"); shift ;;
    esac
done

need=()
command -v cmake >/dev/null 2>&1 || need+=(cmake)
command -v g++ >/dev/null 2>&1 || need+=(g++)
command -v dpkg-shlibdeps >/dev/null 2>&1 || need+=(dpkg-dev)
command -v rpmbuild >/dev/null 2>&1 || need+=(rpm)
command -v file >/dev/null 2>&1 || need+=(file)
command -v man >/dev/null 2>&1 || need+=(man-db)
command -v groff >/dev/null 2>&1 || need+=(groff)
if [ ${#need[@]} -gt 0 ]; then
    step "installing ${need[*]}"
    [ "$(id -u)" -eq 0 ] || fail "missing ${need[*]}, and not root to install them"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
fi

if [ ${#packages[@]} -eq 0 ]; then
    step "building the packages"
    cmake -S "$src" -B "$work/build" -DCMAKE_BUILD_TYPE=Release -DRECONV_TESTS=OFF -DRECONV_BENCH=OFF >/dev/null
    cmake --build "$work/build" -j "$(nproc)" >/dev/null
    for generator in DEB RPM; do
        (cd "$work/build" && cpack -G "$generator" >"$work/cpack-$generator.log" 2>&1) ||
            { tail -n 20 "$work/cpack-$generator.log"; fail "cpack -G $generator failed"; }
    done
    packages=("$work"/build/reconv_*.deb "$work"/build/reconv-*.rpm)
    native=$work/build
    # Built from the tree as it is: uncommitted changes show in the version.
    if [ -z "${RECONV_EXPECTED_VERSION:-}" ] && git -C "$src" rev-parse HEAD >/dev/null 2>&1; then
        RECONV_EXPECTED_VERSION=$(expected_version "$src" tree)
    fi

    step "cmake --install into a prefix"
    cmake --install "$work/build" --prefix "$work/prefix" >/dev/null
    for path in bin/reconv1 bin/reconv2 bin/reconv-verify share/man/man1/reconv1.1.gz; do
        [ -e "$work/prefix/$path" ] || fail "cmake --install did not put $path in place"
    done
fi
[ -n "$native" ] || fail "--native BUILD names the build whose programs are the reference"

step "the native build's migration of the sample (the reference)"
run_native() { "$native/$1" "${@:2}"; }
migrate_sample "$work/reference" run_native
[ "$(grep -c ' scanned correctly$' "$work/reference.reconv1.out")" -eq 3 ] || fail "reconv1 did not scan all three files"
[ "$(grep -c ' successfully converted$' "$work/reference.reconv2.out")" -eq 3 ] || fail "reconv2 did not convert all three files"
# Every record is 4, 4 and 10 bytes shorter.
for row in "GRPFILE 2565 2561" "FAREAS 2539 2535" "NODEFILE 398 388"; do
    set -- $row
    old=$(stat -c %s "$work/reference/backup/$1.VDX")
    new=$(stat -c %s "$work/reference/data/$1.VDX")
    [ $((old / $2 * $3)) -eq "$new" ] || fail "$1.VDX is $new bytes after the migration, not $((old / $2 * $3))"
    [ -f "$work/reference/data/$1.TXT" ] || fail "$1.TXT was not left in place"
done
sed 's/^/  /' "$work/reference.reconv-verify.out"

# The six files every package holds, under /usr.
expected_files=(usr/bin/reconv1 usr/bin/reconv2 usr/bin/reconv-verify
    usr/share/man/man1/reconv1.1.gz usr/share/man/man1/reconv2.1.gz usr/share/man/man1/reconv-verify.1.gz)

check_deb() {
    local deb=$1 root=$2 path contents
    dpkg-deb -f "$deb" Package Version Architecture Maintainer Section Depends Description | sed 's/^/  /'
    [ "$(dpkg-deb -f "$deb" Package)" = reconv ] || fail "package name is not reconv"
    [ "$(dpkg-deb -f "$deb" Version)" = "$reconv_project_version" ] || fail "version is not $reconv_project_version"
    [ "$(dpkg-deb -f "$deb" Section)" = utils ] || fail "section is not utils"
    [ -n "$(dpkg-deb -f "$deb" Maintainer)" ] || fail "no maintainer"
    dpkg-deb -f "$deb" Depends | grep -q libc6 || fail "no dependency on libc6"
    contents=$(dpkg-deb -c "$deb")
    for path in "${expected_files[@]}"; do
        grep -q " \./$path\$" <<<"$contents" || fail "the package lacks /$path"
    done
    dpkg -x "$deb" "$root"
}

check_rpm() {
    local rpm=$1 root=$2 path contents
    rpm -qp --qf '  Name: %{NAME}\n  Version: %{VERSION}-%{RELEASE}\n  Architecture: %{ARCH}\n  Vendor: %{VENDOR}\n  Build host: %{BUILDHOST}\n  Summary: %{SUMMARY}\n' "$rpm"
    [ "$(rpm -qp --qf '%{NAME}' "$rpm")" = reconv ] || fail "package name is not reconv"
    [ "$(rpm -qp --qf '%{VERSION}' "$rpm")" = "$reconv_project_version" ] || fail "version is not $reconv_project_version"
    [ -n "$(rpm -qp --qf '%{DESCRIPTION}' "$rpm")" ] || fail "no description"
    rpm -qpR "$rpm" | grep -q '^libc\.so\.6' || fail "no dependency on libc.so.6"
    contents=$(rpm -qpl "$rpm")
    for path in "${expected_files[@]}"; do
        grep -qx "/$path" <<<"$contents" || fail "the package lacks /$path"
    done
    # The system's directories are not the package's own.
    for path in /usr /usr/bin /usr/share /usr/share/man /usr/share/man/man1; do
        ! grep -qx "$path" <<<"$contents" || fail "the package claims $path"
    done
    mkdir -p "$root"
    (cd "$work" && cp "$rpm" payload.rpm && rpm2archive payload.rpm && tar -xzf payload.rpm.tgz -C "$root" && rm payload.rpm*)
}

checked=0
for package in "${packages[@]}"; do
    name=$(basename "$package")
    step "$name"
    root=$work/root-$checked
    case "$name" in
        *.deb) check_deb "$package" "$root" ;;
        *.rpm) check_rpm "$package" "$root" ;;
        *) fail "$name is neither a .deb nor an .rpm" ;;
    esac
    bin=$root/usr/bin
    run_packaged() { "$bin/$1" "${@:2}"; }
    check_versions run_packaged || fail "$name: --version"
    migrate_sample "$work/run-$checked" run_packaged
    same_migration "$work/reference" "$work/run-$checked" || fail "$name: the migration differs from the native build's"
    for page in "$root"/usr/share/man/man1/*.1.gz; do
        warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
        [ -z "$warnings" ] || fail "$(basename "$page") renders with warnings: $warnings"
        MANWIDTH=80 man -l "$page" 2>/dev/null | grep -q '^NAME' || fail "$(basename "$page") does not render"
    done
    echo "  manual pages render cleanly: $(cd "$root/usr/share/man/man1" && ls | tr '\n' ' ')"
    checked=$((checked + 1))
done

echo "package check: PASS ($checked packages)"
