#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the source archive of a commit and, from it, the Debian package with
# dpkg-buildpackage and the RPM package with rpmbuild, as a distribution would: as an
# account without privileges (nobody, where this script runs as root), each build running
# the test suite on its programs (dh_auto_test, %check), which must pass; then checks both
# with lintian --pedantic and rpmlint (an error or a warning fails) and every program in
# them with hardening-check.
#
#   tools/packages.sh --out DIR [--work DIR] [COMMIT]
#
#   DIR/reconv-<version>.tar.gz                       git archive of COMMIT (HEAD)
#   DIR/reconv_<version>_amd64.deb                    dpkg-buildpackage -us -uc -b
#   DIR/reconv-<rpm version>-<release>.x86_64.rpm     rpmbuild -bb
#
# The versions follow tools/package_version.sh; every time stamp is the commit's
# (SOURCE_DATE_EPOCH), so the same commit gives the same files. JOBS caps the build's jobs.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
out=
work=
commit=HEAD
while [ $# -gt 0 ]; do
    case "$1" in
        --out) out=$2; shift 2 ;;
        --work) work=$2; shift 2 ;;
        -*) echo "usage: tools/packages.sh --out DIR [--work DIR] [COMMIT]" >&2; exit 2 ;;
        *) commit=$1; shift ;;
    esac
done
fail() { echo "packages: FAIL: $*" >&2; exit 1; }
step() { echo "== $*"; }
[ -n "$out" ] || fail "--out DIR names the folder for the packages"
mkdir -p "$out"
out=$(cd "$out" && pwd)
# Both packages are built as a distribution's build daemon builds them, by an account
# without privileges: the test suite runs there with the tests that need root skipped.
# Run as root, this script builds as nobody, in a folder of nobody's own.
builder=()
[ "$(id -u)" -ne 0 ] || builder=(setpriv --reuid=65534 --regid=65534 --clear-groups)
cleanup=()
trap 'rm -rf "${cleanup[@]}"' EXIT
if [ -z "$work" ]; then
    work=$(mktemp -d)
    cleanup+=("$work")
fi
mkdir -p "$work"
work=$(cd "$work" && pwd)
build_area=$work
if [ ${#builder[@]} -gt 0 ]; then
    build_area=$(mktemp -d)
    cleanup+=("$build_area")
    chown 65534:65534 "$build_area"
fi
as_builder() { "${builder[@]}" env HOME="$build_area/home" "$@"; }
jobs=${JOBS:-$(nproc)}

# shellcheck source=tools/install_missing.sh
. "$top/tools/install_missing.sh"
install_missing dpkg-buildpackage:dpkg-dev dh:debhelper fakeroot:fakeroot cmake:cmake g++:g++ rpmbuild:rpm \
    lintian:lintian rpmlint:rpmlint hardening-check:devscripts git:git /usr/include/gtest/gtest.h:libgtest-dev ||
    fail "cannot install what is missing"

export LC_ALL=C TZ=UTC
unset CFLAGS CXXFLAGS CPPFLAGS LDFLAGS GZIP TAR_OPTIONS
versions=$("$top/tools/package_version.sh" --git "$top" "$commit")
value() { sed -n "s/^$1=//p" <<<"$versions"; }
commit=$(value commit)
files=$(value files)
export SOURCE_DATE_EPOCH
SOURCE_DATE_EPOCH=$(value seconds)
[ "$(value release)" = yes ] ||
    echo "note: commit ${commit:0:12} is not tagged v$(value upstream): packages $(value deb) (.deb) and $(value rpm) (.rpm) are no release"

step "source archive reconv-$files.tar.gz"
archive=$out/reconv-$files.tar.gz
# git archive writes into cmake/source-commit.txt every name that points at the commit,
# branches and HEAD among them, which differ from clone to clone. It is made in a scratch
# repository that shares the objects and holds only the release tags, so that the archive
# depends on the commit and its tags alone.
names=$work/archive.git
git init -q --bare "$names"
echo "$(cd "$(git -C "$top" rev-parse --git-common-dir)" && pwd)/objects" >"$names/objects/info/alternates"
git -C "$top" for-each-ref --format='%(objectname) %(refname)' 'refs/tags/v*' |
    while read -r object ref; do git -C "$names" update-ref "$ref" "$object"; done
git -C "$names" archive --format=tar --prefix="reconv-$files/" "$commit" | gzip -9 -n >"$archive"
tar -xzf "$archive" -C "$work"
tree=$work/reconv-$files
"$top/tools/package_version.sh" --git "$top" --write "$tree" "$commit"

# The unpacked tree, as the builder's, where it builds.
build_tree=$build_area/$(basename "$tree")
[ "$build_tree" = "$tree" ] || cp -a "$tree" "$build_tree"
mkdir -p "$build_area/home"
[ ${#builder[@]} -eq 0 ] || chown -R 65534:65534 "$build_area"
# tests_ran LOG WHAT: the suite ran in the build that LOG records, and passed; prints the count.
tests_ran() {
    local summary
    summary=$(grep -E '^[0-9]+% tests passed, 0 tests failed out of [0-9]+' "$1" | tail -n 1) || true
    [ -n "$summary" ] || { grep -E -A 20 'tests passed|Errors while running CTest' "$1" | tail -n 30; fail "$2 ran no test suite, or it failed"; }
    echo "  tests at build time, as uid $(as_builder id -u): ${summary##* out of } run, $(grep -c '(Skipped)$' "$1") skipped, none failed"
}

step "reconv_$(value deb)_amd64.deb (dpkg-buildpackage)"
# No debug-symbol package: the release is the programs.
(cd "$build_tree" && as_builder DEB_BUILD_OPTIONS="noautodbgsym parallel=$jobs" dpkg-buildpackage -us -uc -b) \
    >"$work/dpkg-buildpackage.log" 2>&1 || { tail -n 30 "$work/dpkg-buildpackage.log"; fail "dpkg-buildpackage"; }
! grep -E 'warning:' "$work/dpkg-buildpackage.log" || fail "warnings in the Debian package's build"
tests_ran "$work/dpkg-buildpackage.log" "the Debian package's build"
deb=reconv_$(value deb)_amd64.deb
cp "$build_area/$deb" "$out/"

step "reconv-$(value rpm).x86_64.rpm (rpmbuild)"
rpm_top=$build_area/rpmbuild
mkdir -p "$rpm_top/SOURCES" "$rpm_top/SPECS"
cp "$archive" "$rpm_top/SOURCES/"
cp "$build_tree/packaging/rpm/reconv.spec" "$rpm_top/SPECS/"
[ ${#builder[@]} -eq 0 ] || chown -R 65534:65534 "$rpm_top"
# The spec builds with the distribution's CMake macros; an rpm without them (Debian's)
# gets stand-ins that do the same.
cmake_macros=()
[ "$(rpm --eval '%cmake')" != '%cmake' ] || cmake_macros=(--load="$build_tree/packaging/rpm/macros.cmake")
# No RPM database here holds the build's dependencies (--nodeps); the build host and the
# time stamps are fixed, so that the package is the same wherever it is built.
as_builder rpmbuild -bb --nodeps "${cmake_macros[@]}" --define "_topdir $rpm_top" --define "_smp_mflags -j$jobs" \
    --define "_buildhost reproducible" --define "use_source_date_epoch_as_buildtime 1" \
    --define "clamp_mtime_to_source_date_epoch 1" "$rpm_top/SPECS/reconv.spec" \
    >"$work/rpmbuild.log" 2>&1 || { tail -n 30 "$work/rpmbuild.log"; fail "rpmbuild"; }
! grep -E 'warning:' "$work/rpmbuild.log" || fail "warnings in the RPM package's build"
tests_ran "$work/rpmbuild.log" "the RPM package's build"
rpm=reconv-$(value rpm).x86_64.rpm
cp "$rpm_top/RPMS/x86_64/$rpm" "$out/"

step "lintian --pedantic $deb"
lintian_status=0
lintian_out=$(lintian --pedantic -I -E --fail-on error,warning "$out/$deb" 2>&1) || lintian_status=$?
grep -v 'running with root privileges' <<<"$lintian_out" | sed 's/^/  /' || true
[ "$lintian_status" -eq 0 ] || fail "lintian found an error or a warning"
echo "  lintian: no error, no warning"

step "rpmlint $rpm"
rpmlint_out=$(rpmlint -r "$tree/packaging/rpm/reconv.rpmlintrc" "$out/$rpm" 2>&1) || true
sed 's/^/  /' <<<"$rpmlint_out"
# A package is signed when it is published, never here.
! grep -E ': [EW]: ' <<<"$rpmlint_out" | grep -v ': E: no-signature' ||
    fail "rpmlint found an error or a warning"

step "hardening-check on the programs of both packages"
mkdir -p "$work/deb-root" "$work/rpm-root"
dpkg-deb -x "$out/$deb" "$work/deb-root"
cp "$out/$rpm" "$work/payload.rpm"
(cd "$work" && rpm2archive payload.rpm && tar -xzf payload.rpm.tgz -C rpm-root && rm payload.rpm payload.rpm.tgz)
for root in deb-root rpm-root; do
    for program in reconv1 reconv2 reconv-verify; do
        # Control-flow marks are compiled in (-fcf-protection), but the linker keeps them
        # only when every object has them, and Debian 12's C start files have none.
        hardening-check --nocfprotection "$work/$root/usr/bin/$program" >"$work/hardening.log" 2>&1 ||
            { cat "$work/hardening.log"; fail "$root/usr/bin/$program is not hardened"; }
        ! readelf -S "$work/$root/usr/bin/$program" | grep -q '\.comment' || fail "$root/usr/bin/$program has a .comment section"
        echo "  ${root%-root} $program: $(sed -n 's/^ \(.*\): \([a-z]*\).*/\1 \2/p' "$work/hardening.log" | paste -sd, | sed 's/,/, /g'); no .comment"
    done
done
echo "packages: PASS: $(cd "$out" && ls "reconv-$files.tar.gz" "$deb" "$rpm" | paste -sd ' ')"
