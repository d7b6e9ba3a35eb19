#!/usr/bin/env bash
# Builds the Debian package from this tree in a scratch directory, unpacks it into a
# scratch root, runs the migration from there on a copy of the bundled sample
# installation (sample/*.VDX) and checks the result and the manual pages.
# Run as root on a fresh Debian 12 machine, it first installs what is missing
# (cmake, g++, dpkg-dev, file, man-db, groff) with apt-get.
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "package check: FAIL: $*" >&2; exit 1; }
step() { echo "== $*"; }

need=()
command -v cmake >/dev/null 2>&1 || need+=(cmake)
command -v g++ >/dev/null 2>&1 || need+=(g++)
command -v dpkg-shlibdeps >/dev/null 2>&1 || need+=(dpkg-dev)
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

step "building the package"
cmake -S "$src" -B "$work/build" -DCMAKE_BUILD_TYPE=Release -DRECONV_TESTS=OFF -DRECONV_BENCH=OFF >/dev/null
cmake --build "$work/build" -j "$(nproc)" >/dev/null
(cd "$work/build" && cpack -G DEB >/dev/null 2>&1) || fail "cpack -G DEB failed"
deb=$(ls "$work"/build/reconv_*.deb 2>/dev/null | head -n 1)
[ -n "$deb" ] || fail "cpack made no reconv_*.deb"
echo "$(basename "$deb")"

step "package metadata"
dpkg-deb -f "$deb" Package Version Architecture Maintainer Section Depends Description | sed 's/^/  /'
[ "$(dpkg-deb -f "$deb" Package)" = reconv ] || fail "package name is not reconv"
[ "$(dpkg-deb -f "$deb" Section)" = utils ] || fail "section is not utils"
[ -n "$(dpkg-deb -f "$deb" Maintainer)" ] || fail "no maintainer"
dpkg-deb -f "$deb" Depends | grep -q libc6 || fail "no dependency on libc6"
contents=$(dpkg-deb -c "$deb")
for path in usr/bin/reconv1 usr/bin/reconv2 usr/bin/reconv-verify \
            usr/share/man/man1/reconv1.1.gz usr/share/man/man1/reconv2.1.gz usr/share/man/man1/reconv-verify.1.gz; do
    grep -q " \./$path\$" <<<"$contents" || fail "the package lacks /$path"
done

step "cmake --install into a prefix"
cmake --install "$work/build" --prefix "$work/prefix" >/dev/null
for path in bin/reconv1 bin/reconv2 bin/reconv-verify share/man/man1/reconv1.1.gz; do
    [ -e "$work/prefix/$path" ] || fail "cmake --install did not put $path in place"
done

step "running the packaged programs on a copy of the sample"
root="$work/root"
dpkg -x "$deb" "$root"
bin="$root/usr/bin"
version=$(sed -n 's/^project(reconv VERSION \([0-9.]*\).*/\1/p' "$src/CMakeLists.txt")
for program in reconv1 reconv2 reconv-verify; do
    [ "$("$bin/$program" --version)" = "$program (reconv) $version" ] || fail "$program --version"
done
data="$work/data"
mkdir "$data"
cp "$src"/sample/*.VDX "$data/"
cp -a "$data" "$work/backup"
scan=$(VELDOR="$data" "$bin/reconv1") || fail "reconv1 ended with status $?"
[ "$(grep -c ' scanned correctly$' <<<"$scan")" -eq 3 ] || fail "reconv1 did not scan all three files: $scan"
convert=$(VELDOR="$data" "$bin/reconv2") || fail "reconv2 ended with status $?"
[ "$(grep -c ' successfully converted$' <<<"$convert")" -eq 3 ] || fail "reconv2 did not convert all three files: $convert"
# Every record is 4, 4 and 10 bytes shorter.
for row in "GRPFILE 2565 2561" "FAREAS 2539 2535" "NODEFILE 398 388"; do
    set -- $row
    old=$(stat -c %s "$work/backup/$1.VDX")
    new=$(stat -c %s "$data/$1.VDX")
    [ $((old / $2 * $3)) -eq "$new" ] || fail "$1.VDX is $new bytes after the migration, not $((old / $2 * $3))"
    [ -f "$data/$1.TXT" ] || fail "$1.TXT was not left in place"
done
verdict=$("$bin/reconv-verify" "$work/backup" "$data") || fail "reconv-verify: $verdict"
sed 's/^/  /' <<<"$verdict"

step "manual pages"
for page in "$root"/usr/share/man/man1/*.1.gz; do
    warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "$(basename "$page") renders with warnings: $warnings"
    MANWIDTH=80 man -l "$page" 2>/dev/null | grep -q '^NAME' || fail "$(basename "$page") does not render"
    echo "  $(basename "$page") renders cleanly"
done

echo "package check: PASS"
