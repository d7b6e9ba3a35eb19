#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks the Debian and RPM packages: their metadata and file lists; each installed into a
# scratch root by its own tool (dpkg --root, rpm --root), its programs run from there on a
# copy of the bundled sample installation (sample/*.VDX) with every output byte-compared
# with the native build's, its manual pages rendered and linted, and then removed again
# (dpkg --purge, rpm -e), leaving nothing of it behind.
#
#   tools/package_check.sh                          builds both packages of HEAD
#                                                   (tools/packages.sh) and checks them
#   tools/package_check.sh --native BUILD PACKAGE...   checks the given .deb and .rpm files,
#                                                   with the programs in BUILD as the reference
#
# The expected package versions are those of tools/package_version.sh, given in
# RECONV_PACKAGE_VERSIONS (its output) or else taken from HEAD of this tree. Run as root
# on a fresh Debian 12 machine, it first installs what is missing with apt-get.
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=tools/sample_migration.sh
. "$src/tools/sample_migration.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The package's own tests run as an account without privileges and reach the scratch
# roots through this folder.
chmod 755 "$work"

fail() { echo "package check: FAIL: $*" >&2; exit 1; }
step() { echo "== $*"; }

read_check_arguments "$@"
packages=("${files[@]}")

# shellcheck source=tools/install_missing.sh
. "$src/tools/install_missing.sh"
install_missing cmake:cmake g++:g++ dpkg-shlibdeps:dpkg-dev rpmbuild:rpm file:file man:man-db groff:groff \
    mandoc:mandoc || fail "cannot install what is missing"

if [ ${#packages[@]} -eq 0 ]; then
    step "building the packages of HEAD"
    JOBS=${JOBS:-$(nproc)} "$src/tools/packages.sh" --out "$work/packages" --work "$work/pk"
    packages=("$work"/packages/reconv_*.deb "$work"/packages/reconv-*.rpm)
    RECONV_PACKAGE_VERSIONS=$("$src/tools/package_version.sh" --git "$src")
    RECONV_EXPECTED_VERSION=${RECONV_EXPECTED_VERSION:-$(expected_version "$src")}
    # The reference: the same source archive, built as the README says.
    tree=$(echo "$work"/pk/reconv-*/)
    step "the native build (the reference)"
    cmake -S "$tree" -B "$work/build" -DCMAKE_BUILD_TYPE=Release -DRECONV_TESTS=OFF -DRECONV_BENCH=OFF >/dev/null
    cmake --build "$work/build" -j "${JOBS:-$(nproc)}" >/dev/null
    native=$work/build

    step "cmake --install into a prefix"
    cmake --install "$work/build" --prefix "$work/prefix" >/dev/null
    for path in bin/reconv1 bin/reconv2 bin/reconv-verify share/man/man1/reconv1.1.gz; do
        [ -e "$work/prefix/$path" ] || fail "cmake --install did not put $path in place"
    done
fi
if [ -z "${RECONV_PACKAGE_VERSIONS:-}" ]; then
    RECONV_PACKAGE_VERSIONS=$("$src/tools/package_version.sh" --git "$src")
fi
package_version() { sed -n "s/^$1=//p" <<<"$RECONV_PACKAGE_VERSIONS"; }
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

# The files every package holds, under /usr: the programs, their manual pages, as
# documentation the licence and the operator's README, and the sample installation as
# its example.
expected_files=(usr/bin/reconv1 usr/bin/reconv2 usr/bin/reconv-verify
    usr/share/man/man1/reconv1.1.gz usr/share/man/man1/reconv2.1.gz usr/share/man/man1/reconv-verify.1.gz
    usr/share/doc/reconv/examples/sample/GRPFILE.VDX usr/share/doc/reconv/examples/sample/FAREAS.VDX
    usr/share/doc/reconv/examples/sample/NODEFILE.VDX)
deb_docs=(usr/share/doc/reconv/copyright usr/share/doc/reconv/changelog.gz usr/share/doc/reconv/README.md.gz)
rpm_docs=(usr/share/licenses/reconv/LICENSE usr/share/doc/reconv/README.md)

check_deb() {
    local deb=$1 path contents
    dpkg-deb -f "$deb" Package Version Architecture Maintainer Section Depends Description | sed 's/^/  /'
    [ "$(dpkg-deb -f "$deb" Package)" = reconv ] || fail "package name is not reconv"
    [ "$(dpkg-deb -f "$deb" Version)" = "$(package_version deb)" ] || fail "version is not $(package_version deb)"
    [ "$(dpkg-deb -f "$deb" Section)" = utils ] || fail "section is not utils"
    [ -n "$(dpkg-deb -f "$deb" Maintainer)" ] || fail "no maintainer"
    dpkg-deb -f "$deb" Depends | grep -q libc6 || fail "no dependency on libc6"
    contents=$(dpkg-deb -c "$deb")
    for path in "${expected_files[@]}" "${deb_docs[@]}"; do
        grep -q " \./$path\$" <<<"$contents" || fail "the package lacks /$path"
    done
}

check_rpm() {
    local rpm=$1 path contents
    rpm -qp --qf '  Name: %{NAME}\n  Version: %{VERSION}-%{RELEASE}\n  Architecture: %{ARCH}\n  License: %{LICENSE}\n  URL: %{URL}\n  Build host: %{BUILDHOST}\n  Summary: %{SUMMARY}\n' "$rpm"
    [ "$(rpm -qp --qf '%{NAME}' "$rpm")" = reconv ] || fail "package name is not reconv"
    [ "$(rpm -qp --qf '%{VERSION}-%{RELEASE}' "$rpm")" = "$(package_version rpm)" ] || fail "version is not $(package_version rpm)"
    [ "$(rpm -qp --qf '%{LICENSE}' "$rpm")" = MIT ] || fail "licence is not MIT"
    [ -n "$(rpm -qp --qf '%{DESCRIPTION}' "$rpm")" ] || fail "no description"
    rpm -qpR "$rpm" | grep -q '^libc\.so\.6' || fail "no dependency on libc.so.6"
    contents=$(rpm -qpl "$rpm" | sed 's|/reconv-[0-9][^/]*|/reconv|')
    for path in "${expected_files[@]}" "${rpm_docs[@]}"; do
        grep -qx "/$path" <<<"$contents" || fail "the package lacks /$path"
    done
    # The system's directories are not the package's own.
    for path in /usr /usr/bin /usr/share /usr/share/man /usr/share/man/man1; do
        ! grep -qx "$path" <<<"$contents" || fail "the package claims $path"
    done
}

# Each package is installed into a scratch root by its own tool, with an empty package
# database there (the programs' libraries are the machine's), and removed again. Debian's
# rpm keeps its database in the home directory and warns of rpm itself unless told.
rpm_db=(--dbpath /var/lib/rpm)
rpm_quiet=()
# grep -c reads all the help: after grep -q, rpm could die of the broken pipe, which
# pipefail would take for no match.
if rpm --help 2>&1 | grep -c -- --force-debian >/dev/null; then rpm_quiet=(--force-debian); fi
install_package() {  # install_package PACKAGE ROOT
    case "$1" in
        *.deb)
            mkdir -p "$2/var/lib/dpkg/info" "$2/var/lib/dpkg/updates"
            : >"$2/var/lib/dpkg/status"
            dpkg --root="$2" --force-depends --log=/dev/null -i "$1" >"$work/install.log" 2>&1 ;;
        *.rpm)
            rpm "${rpm_db[@]}" --root "$2" --initdb
            rpm "${rpm_db[@]}" "${rpm_quiet[@]}" --root "$2" -i --nodeps "$1" ;;
    esac
}
remove_package() {  # remove_package PACKAGE ROOT
    case "$1" in
        *.deb) dpkg --root="$2" --log=/dev/null --purge reconv >/dev/null ;;
        *.rpm) rpm "${rpm_db[@]}" "${rpm_quiet[@]}" --root "$2" -e reconv ;;
    esac
}
# What the root holds but the package database.
files_in_root() { (cd "$1" && find . -mindepth 1 ! -path './var/lib/dpkg*' ! -path './var/lib/rpm*' ! -path './var/lib' ! -path './var' ! -path './usr/lib/sysimage*' | sort); }

# The package's own tests (debian/tests, autopkgtest's), run against a scratch root as
# autopkgtest runs them against an installed package: each in a scratch folder of its own
# (AUTOPKGTEST_TMP), as an account without privileges unless it needs root.
# A copy in the work folder, which that account reaches wherever the source tree lies.
package_tests=$work/debian-tests
cp -R "$src/debian/tests" "$package_tests"
run_package_tests() {  # run_package_tests ROOT
    local root=$1 name restrictions tmp status as=() ran=0
    while read -r name restrictions; do
        tmp=$(mktemp -d "$work/autopkgtest.XXXXXX")
        as=()
        if [ "$(id -u)" -eq 0 ] && [[ " $restrictions " != *" needs-root "* ]]; then
            chown 65534:65534 "$tmp"
            as=(setpriv --reuid=65534 --regid=65534 --clear-groups)
        fi
        status=0
        "${as[@]}" env -i PATH=/usr/bin:/bin HOME="$tmp" AUTOPKGTEST_TMP="$tmp" RECONV_INSTALLED_ROOT="$root" \
            sh "$package_tests/$name" >"$work/autopkgtest.log" 2>&1 || status=$?
        [ "$status" -eq 0 ] || { sed 's/^/    /' "$work/autopkgtest.log"; return 1; }
        echo "  debian/tests/$name passed against the scratch root, as uid $("${as[@]}" id -u): $(tail -n 1 "$work/autopkgtest.log")"
        rm -rf "$tmp"
        ran=$((ran + 1))
    done < <(awk '
        /^Tests:/ { sub(/^Tests:[ \t]*/, ""); tests = $0 }
        /^Restrictions:/ { sub(/^Restrictions:[ \t]*/, ""); gsub(/,/, " "); restrictions = $0 }
        /^$/ { if (tests != "") { n = split(tests, t, /[ ,]+/); for (i = 1; i <= n; i++) print t[i], restrictions }
               tests = ""; restrictions = "" }
        END { if (tests != "") { n = split(tests, t, /[ ,]+/); for (i = 1; i <= n; i++) print t[i], restrictions } }' \
        "$package_tests/control")
    [ "$ran" -gt 0 ] || { echo "  debian/tests/control names no test"; return 1; }
}

checked=0
for package in "${packages[@]}"; do
    name=$(basename "$package")
    step "$name"
    root=$work/root-$checked
    case "$name" in
        *.deb) check_deb "$package" ;;
        *.rpm) check_rpm "$package" ;;
        *) fail "$name is neither a .deb nor an .rpm" ;;
    esac
    mkdir -p "$root"
    install_package "$package" "$root" || { cat "$work/install.log" 2>/dev/null; fail "$name does not install into a scratch root"; }
    echo "  installed into a scratch root: $(files_in_root "$root" | grep -c -v '/$') paths"
    bin=$root/usr/bin
    run_packaged() { "$bin/$1" "${@:2}"; }
    check_versions run_packaged || fail "$name: --version"
    migrate_sample "$work/run-$checked" run_packaged
    same_migration "$work/reference" "$work/run-$checked" || fail "$name: the migration differs from the native build's"
    run_package_tests "$root" || fail "$name: a test of debian/tests failed against the scratch root"
    for page in "$root"/usr/share/man/man1/*.1.gz; do
        warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
        [ -z "$warnings" ] || fail "$(basename "$page") renders with warnings: $warnings"
        MANWIDTH=80 man -l "$page" 2>/dev/null | grep -q '^NAME' || fail "$(basename "$page") does not render"
        warnings=$(mandoc -Tlint -W warning "$page" 2>&1) || fail "mandoc -Tlint on $(basename "$page"): $warnings"
        [ -z "$warnings" ] || fail "mandoc -Tlint on $(basename "$page"): $warnings"
    done
    echo "  manual pages render cleanly, no mandoc warning: $(cd "$root/usr/share/man/man1" && ls | tr '\n' ' ')"
    remove_package "$package" "$root" || fail "$name is not removed from the scratch root"
    left=$(files_in_root "$root" | while read -r path; do [ -d "$root/$path" ] || echo "$path"; done)
    [ -z "$left" ] || fail "$name leaves behind: $left"
    echo "  removed again: no file of it left"
    checked=$((checked + 1))
done

echo "package check: PASS ($checked packages)"
