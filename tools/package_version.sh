#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The version of the packages and archives built from a commit of a git tree:
#
#   the commit tagged vX.Y.Z        X.Y.Z                               (a release)
#   any other commit, in a .deb     X.Y.Z~git<date>.<hash>              (sorts below X.Y.Z)
#                     in an .rpm    X.Y.Z-0.<date>git<hash>             (ditto)
#
# X.Y.Z is the project's version in CMakeLists.txt (the next release), <date> the commit's
# date in UTC (YYYYMMDD) and <hash> its first 12 hex digits, as --version shows them, so
# two builds of one commit agree. The archives carry the .deb's form in their names.
#
#   tools/package_version.sh [--git TREE] [COMMIT]        prints the versions as NAME=VALUE
#   tools/package_version.sh [--git TREE] --write DIR     writes them into the source tree
#       DIR (unpacked from COMMIT): the top entries of debian/changelog and of the RPM
#       spec's %changelog, and the spec's Version, Release and source folder
set -euo pipefail
git_tree=$(cd "$(dirname "$0")/.." && pwd)
write=
commit=HEAD
while [ $# -gt 0 ]; do
    case "$1" in
        --git) git_tree=$2; shift 2 ;;
        --write) write=$2; shift 2 ;;
        -*) echo "usage: tools/package_version.sh [--git TREE] [--write DIR] [COMMIT]" >&2; exit 2 ;;
        *) commit=$1; shift ;;
    esac
done
in_git() { git -C "$git_tree" "$@"; }

commit=$(in_git rev-parse --verify "$commit^{commit}")
upstream=$(in_git show "$commit:CMakeLists.txt" | sed -n 's/^project(reconv VERSION \([0-9.]*\).*/\1/p')
[ -n "$upstream" ] || { echo "package_version: no project version in CMakeLists.txt" >&2; exit 1; }
hash=${commit:0:12}
seconds=$(in_git log -1 --format=%ct "$commit")
day=$(TZ=UTC date -u -d "@$seconds" +%Y%m%d)
if in_git tag --points-at "$commit" | grep -qx "v$upstream"; then
    release=yes deb=$upstream rpm_release=1
else
    release=no deb=$upstream~git$day.$hash rpm_release=0.${day}git$hash
fi

if [ -z "$write" ]; then
    printf '%s\n' "upstream=$upstream" "release=$release" "commit=$commit" "deb=$deb" \
        "rpm=$upstream-$rpm_release" "rpm_version=$upstream" "rpm_release=$rpm_release" "files=$deb" \
        "seconds=$seconds"
    exit 0
fi

# The first entry of each changelog speaks of this build: its version, the commit's date,
# and for anything but a release, a line that says so first.
not_a_release="Not a release: built from commit $hash."
changelog=$write/debian/changelog
spec=$write/packaging/rpm/reconv.spec
[ -f "$changelog" ] && [ -f "$spec" ] || { echo "package_version: $write holds no debian/changelog and RPM spec" >&2; exit 1; }
read -r first <"$changelog"
[[ $first == "reconv ($upstream) "* ]] ||
    { echo "package_version: debian/changelog does not begin with the entry for $upstream: $first" >&2; exit 1; }
debian_date=$(LC_ALL=C TZ=UTC date -u -R -d "@$seconds")
awk -v version="$deb" -v date="$debian_date" -v note="$([ "$release" = yes ] || echo "$not_a_release")" '
    NR == 1 { sub(/\([^)]*\)/, "(" version ")"); print; next }
    entry == 0 && /^  \* / && note != "" { print "  * " note; note = "" }
    entry == 0 && /^ -- / { sub(/  .*$/, "  " date); entry = 1 }
    { print }' "$changelog" >"$changelog.new"
mv "$changelog.new" "$changelog"

rpm_date=$(LC_ALL=C TZ=UTC date -u -d "@$seconds" '+%a %b %d %Y')
awk -v version="$upstream" -v release="$rpm_release" -v folder="reconv-$deb" -v date="$rpm_date" \
    -v note="$([ "$release" = yes ] || echo "$not_a_release")" '
    /^Version:/ { sub(/[^ ]+$/, version) }
    /^Release:/ { sub(/[^ ]+$/, release) }
    /^%global source_folder / { $0 = "%global source_folder " folder }
    /^%changelog/ { in_log = 1; print; next }
    in_log == 1 && /^\* / {
        sub(/^\* [A-Z][a-z][a-z] [A-Z][a-z][a-z] [0-9][0-9] [0-9]+/, "* " date)
        sub(/ - [^ ]+$/, " - " version "-" release)
        print
        if (note != "") print "- " note
        in_log = 2; next }
    { print }' "$spec" >"$spec.new"
mv "$spec.new" "$spec"
