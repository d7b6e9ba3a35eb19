#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The package version rule on scratch clones: a commit that is not tagged, the same commit
# cloned elsewhere, the commit once tagged with its version, and a tag of another version;
# what --write makes of the changelogs; and that a build that is no release sorts below
# the release in dpkg's order (and rpm's, where rpm is installed).
#
#   tests/package_version_test.sh SOURCE WORK
set -euo pipefail
source=$1 work=$2
script=$source/tools/package_version.sh
rm -rf "$work"
mkdir -p "$work"
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
expect() {  # expect WHAT ACTUAL EXPECTED
    if [ "$2" = "$3" ]; then echo "ok: $1: $2"; else fail "$1: '$2', not '$3'"; fi
}
# Nobody's git settings take part; the commit has a fixed date, 23:30 UTC, which is the
# next day east of Greenwich: the version takes the UTC date.
export GIT_CONFIG_GLOBAL=/dev/null GIT_CONFIG_NOSYSTEM=1 TZ=Asia/Tokyo
export GIT_AUTHOR_NAME=t GIT_AUTHOR_EMAIL=t@example.org GIT_COMMITTER_NAME=t GIT_COMMITTER_EMAIL=t@example.org
export GIT_AUTHOR_DATE="2026-12-20T23:30:00Z" GIT_COMMITTER_DATE="2026-12-20T23:30:00Z"

origin=$work/origin
mkdir -p "$origin/debian" "$origin/packaging/rpm"
printf 'project(reconv VERSION 4.2.0 LANGUAGES CXX)\n' >"$origin/CMakeLists.txt"
# The changelogs as committed: in a package's build, the source tree's first entries speak
# of that build already ("Not a release: ..."), and that line goes.
sed -e '1s/([^)]*)/(4.2.0)/' -e '/^  \* Not a release: built from commit /d' \
    "$source/debian/changelog" >"$origin/debian/changelog"
sed -e 's/^\(Version: *\).*/\14.2.0/' -e 's/^\(%global source_folder \).*/\1reconv-4.2.0/' \
    -e '/^%changelog/,/^\* /s/ - [^ ]*$/ - 4.2.0-1/' -e '/^- Not a release: built from commit /d' \
    "$source/packaging/rpm/reconv.spec" >"$origin/packaging/rpm/reconv.spec"
# Who signs the spec's first changelog entry.
rpm_author=$(sed -n '/^%changelog/{n;s/^\* [A-Z][a-z]* [A-Z][a-z]* [0-9]* [0-9]* \(.*\) - [^ ]*$/\1/p;}' "$source/packaging/rpm/reconv.spec")
git -C "$origin" init -q
git -C "$origin" add -A
git -C "$origin" commit -q -m "a commit"
hash=$(git -C "$origin" rev-parse HEAD | cut -c1-12)

value() { "$script" --git "$1" | sed -n "s/^$2=//p"; }

# Not tagged, here and in a clone elsewhere: the same versions.
git clone -q "$origin" "$work/clone"
for tree in "$origin" "$work/clone"; do
    expect "untagged $(basename "$tree") .deb" "$(value "$tree" deb)" "4.2.0~git20261220.$hash"
    expect "untagged $(basename "$tree") .rpm" "$(value "$tree" rpm)" "4.2.0-0.20261220git$hash"
    expect "untagged $(basename "$tree") release" "$(value "$tree" release)" no
done

# What the build writes into an unpacked tree of that commit.
mkdir -p "$work/unpacked"
git -C "$origin" archive HEAD | tar -x -C "$work/unpacked"
"$script" --git "$origin" --write "$work/unpacked"
changelog=$work/unpacked/debian/changelog spec=$work/unpacked/packaging/rpm/reconv.spec
expect "changelog's first line" "$(head -n 1 "$changelog")" "reconv (4.2.0~git20261220.$hash) unstable; urgency=medium"
expect "changelog's first note" "$(sed -n 3p "$changelog")" "  * Not a release: built from commit $hash."
expect "changelog's date" "$(grep -m1 '^ -- ' "$changelog" | sed 's/.*>  //')" "Sun, 20 Dec 2026 23:30:00 +0000"
expect "changelog entries" "$(grep -c '^reconv (' "$changelog")" "$(grep -c '^reconv (' "$source/debian/changelog")"
expect "spec Version" "$(sed -n 's/^Version: *//p' "$spec")" 4.2.0
expect "spec Release" "$(sed -n 's/^Release: *//p' "$spec")" "0.20261220git$hash"
expect "spec source folder" "$(sed -n 's/^%global source_folder //p' "$spec")" "reconv-4.2.0~git20261220.$hash"
expect "spec %changelog" "$(sed -n '/^%changelog/{n;p;n;p}' "$spec")" \
    "$(printf '* Sun Dec 20 2026 %s - 4.2.0-0.20261220git%s\n- Not a release: built from commit %s.' "$rpm_author" "$hash" "$hash")"
if command -v dpkg-parsechangelog >/dev/null 2>&1; then
    expect "dpkg-parsechangelog" "$(cd "$work/unpacked" && dpkg-parsechangelog -S Version)" "4.2.0~git20261220.$hash"
fi

# A tag of another version is no release of this one.
git -C "$origin" tag v4.1.0
expect "tagged v4.1.0" "$(value "$origin" deb)" "4.2.0~git20261220.$hash"

# The commit tagged with its version, in a clone that fetched the tag.
git -C "$origin" tag v4.2.0
git clone -q "$origin" "$work/tagged"
expect "tagged .deb" "$(value "$work/tagged" deb)" 4.2.0
expect "tagged .rpm" "$(value "$work/tagged" rpm)" 4.2.0-1
expect "tagged release" "$(value "$work/tagged" release)" yes
rm -rf "$work/unpacked"
mkdir -p "$work/unpacked"
git -C "$origin" archive HEAD | tar -x -C "$work/unpacked"
"$script" --git "$work/tagged" --write "$work/unpacked"
expect "tagged changelog" "$(head -n 1 "$changelog")" "reconv (4.2.0) unstable; urgency=medium"
expect "tagged changelog's note" "$(grep -c 'Not a release' "$changelog" "$spec" | paste -sd ' ')" \
    "$changelog:0 $spec:0"
expect "tagged spec Release" "$(sed -n 's/^Release: *//p' "$spec")" 1

# Sorting: below the release, above the one before.
if dpkg --compare-versions "4.2.0~git20261220.$hash" lt 4.2.0 && dpkg --compare-versions "4.2.0~git20261220.$hash" gt 4.1.0; then
    echo "ok: dpkg sorts the build between 4.1.0 and 4.2.0"
else
    fail "dpkg does not sort 4.2.0~git20261220.$hash between 4.1.0 and 4.2.0"
fi
if command -v rpm >/dev/null 2>&1; then
    expect "rpm's order" "$(rpm --eval "%{lua: print(rpm.vercmp('4.2.0-0.20261220git$hash', '4.2.0-1'))}")" -1
fi

[ "$failures" -eq 0 ] || { echo "$failures failures" >&2; exit 1; }
