#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the release files of the commit checked out (HEAD) into dist/, writes SHA256SUMS
# and checks every file:
#
#   reconv-<version>.tar.gz (the source archive), reconv_<version>_amd64.deb,
#   reconv-<rpm version>.x86_64.rpm              tools/packages.sh, tools/package_check.sh
#   reconv-<version>-linux-x86_64.tar.gz, ...-linux-aarch64.tar.gz  tools/static_check.sh
#   reconv-<version>-windows-x86_64.zip                          tools/windows_zip_check.sh
#
# The versions are those of tools/package_version.sh: X.Y.Z for the commit tagged vX.Y.Z,
# else one that names the commit's date and hash. The archives hold the operator's README
# (packaging/), the licence and the bundled sample installation.
#
# The files are built from the commit alone (git archive, never the working tree), in a
# scratch directory, with every time taken from the commit's date (SOURCE_DATE_EPOCH), so
# that the same commit gives the same bytes wherever and whenever it is built.
#
#   tools/release.sh [--out DIR]                 DIR instead of dist/
#   tools/release.sh --check-reproducible        builds twice, in two folders, one after the
#                                                other, and fails unless every file is the same
#
# As root it installs what is missing (apt-get).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
out=$top/dist
twice=0
while [ $# -gt 0 ]; do
    case "$1" in
        --out) out=$2; shift 2 ;;
        --check-reproducible) twice=1; shift ;;
        *) echo "usage: tools/release.sh [--out DIR] [--check-reproducible]" >&2; exit 2 ;;
    esac
done
started=$SECONDS
# Nothing of the caller's settings takes part: compiler flags, or options that gzip, zip
# and tar read from the environment.
umask 022
export LC_ALL=C TZ=UTC
unset CFLAGS CXXFLAGS CPPFLAGS LDFLAGS GZIP ZIPOPT TAR_OPTIONS
jobs=${JOBS:-$(nproc)}

fail() { echo "release: FAIL: $*" >&2; exit 1; }
step() { echo "== $* ($((SECONDS - started)) s)"; }

# --- what the machine needs ---------------------------------------------------------
# shellcheck source=tools/install_missing.sh
. "$top/tools/install_missing.sh"
# wine runs 64-bit programs only with wine64 beside it.
install_missing cmake:cmake ninja:ninja-build g++:g++ git:git dpkg-shlibdeps:dpkg-dev rpmbuild:rpm file:file \
    man:man-db groff:groff zip:zip unzip:unzip aarch64-linux-gnu-g++:g++-aarch64-linux-gnu \
    qemu-aarch64-static:qemu-user-static x86_64-w64-mingw32-g++-posix:g++-mingw-w64-x86-64-posix \
    x86_64-w64-mingw32-objdump:binutils-mingw-w64-x86-64 wine:wine /usr/lib/wine/wine64:wine64 \
    dpkg-buildpackage:dpkg-dev dh:debhelper fakeroot:fakeroot lintian:lintian rpmlint:rpmlint \
    hardening-check:devscripts mandoc:mandoc || fail "cannot install what is missing"

commit=$(git -C "$top" rev-parse HEAD)
version=$(sed -n 's/^project(reconv VERSION \([0-9.]*\).*/\1/p' "$top/CMakeLists.txt")
export SOURCE_DATE_EPOCH
SOURCE_DATE_EPOCH=$(git -C "$top" log -1 --format=%ct "$commit")
[ -z "$(git --no-optional-locks -C "$top" status --porcelain)" ] ||
    echo "note: the tree has uncommitted changes; the release files are built from commit ${commit:0:12} without them"

# shellcheck source=tools/sample_migration.sh
. "$top/tools/sample_migration.sh"
export RECONV_EXPECTED_VERSION
RECONV_EXPECTED_VERSION=$(expected_version "$top")
echo "reconv $version, commit $commit ($(date -u -d "@$SOURCE_DATE_EPOCH" '+%Y-%m-%d %H:%M:%S UTC')): --version says '$RECONV_EXPECTED_VERSION'"
export RECONV_PACKAGE_VERSIONS
RECONV_PACKAGE_VERSIONS=$("$top/tools/package_version.sh" --git "$top" "$commit")
package_version() { sed -n "s/^$1=//p" <<<"$RECONV_PACKAGE_VERSIONS"; }
files_version=$(package_version files)
[ "$(package_version release)" = yes ] ||
    echo "note: no release: commit ${commit:0:12} is not tagged v$version; the files are version $files_version ($(package_version rpm) in the .rpm)"

source_archive=reconv-$files_version.tar.gz
deb=reconv_$(package_version deb)_amd64.deb
rpm=reconv-$(package_version rpm).x86_64.rpm
linux_archive() { echo "reconv-$files_version-linux-$1"; }
windows_archive=reconv-$files_version-windows-x86_64
release_files=("$source_archive" "$deb" "$rpm" "$(linux_archive x86_64).tar.gz" "$(linux_archive aarch64).tar.gz"
    "$windows_archive.zip" SHA256SUMS)

# Every member of an archive is owned by root, dated at the commit, in name order.
tar_gz() {  # tar_gz ARCHIVE DIR FOLDER
    tar --sort=name --mtime="@$SOURCE_DATE_EPOCH" --owner=root:0 --group=root:0 --format=ustar \
        -C "$2" -cf - "$3" | gzip -9 -n >"$1"
}
zip_folder() {  # zip_folder ARCHIVE DIR FOLDER: no owners or extra times, only the commit's date
    find "$2/$3" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
    (cd "$2" && find "$3" | sort | zip -X -9 -q "$1" -@)
}

# The manual pages as plain ASCII text with CR LF line ends, bullets as asterisks.
man_as_text() {  # man_as_text PAGE TEXT
    { printf '.char \\[bu] *\n'; cat "$1"; } | groff -man -Tascii -P-c -P-b -P-u -ww | sed 's/$/\r/' >"$2"
}

configure_and_build() {  # configure_and_build DIR CMAKE-ARGUMENTS...
    local dir=$1
    shift
    # Ninja: the rooms' libraries build side by side, where make builds one after the other.
    cmake -S "$source" -B "$dir" -G Ninja -DRECONV_RELEASE_BUILD=ON -DRECONV_TESTS=OFF -DRECONV_BENCH=OFF "$@" \
        >"$dir.configure.log" 2>&1 || { tail -n 20 "$dir.configure.log"; fail "configuring $(basename "$dir")"; }
    cmake --build "$dir" -j "$jobs" --target reconv1 reconv2 reconv-verify reconv_man_pages \
        >"$dir.build.log" 2>&1 || { tail -n 30 "$dir.build.log"; fail "building $(basename "$dir")"; }
    ! grep -q -i 'warning' "$dir.build.log" || { grep -i -A3 'warning' "$dir.build.log" | head -n 20; fail "warnings in $(basename "$dir")"; }
    cmake --install "$dir" --prefix "$dir-installed" --strip >/dev/null
}

# build_release DIR WORK: every release file of the commit in DIR, built under WORK.
build_release() {
    local into=$1 work=$2 arch generator
    mkdir -p "$work" "$into"

    step "source archive and packages (dpkg-buildpackage, rpmbuild)"
    JOBS=$jobs "$top/tools/packages.sh" --out "$into" --work "$work/packages" "$commit" >"$work/packages.log" 2>&1 ||
        { tail -n 40 "$work/packages.log"; fail "tools/packages.sh"; }
    sed -n '/^== lintian/,$p' "$work/packages.log" | sed 's/^/  /'
    # Every other file is built from the source archive.
    mkdir -p "$work/src"
    tar -xzf "$into/$source_archive" -C "$work/src"
    source=$work/src/reconv-$files_version

    step "native build (the reference)"
    configure_and_build "$work/native" -DCMAKE_BUILD_TYPE=Release

    for arch in x86_64 aarch64; do
        step "static programs for $arch"
        local preset=static folder
        [ "$arch" = x86_64 ] || preset=static-$arch
        configure_and_build "$work/static-$arch" --preset "$preset"
        folder=$(linux_archive "$arch")
        mkdir -p "$work/tar-$arch/$folder"
        cp "$work/static-$arch-installed/bin/"* "$source/packaging/README.md" "$source/LICENSE" \
            "$work/static-$arch/man/"*.1 "$work/tar-$arch/$folder/"
        cp -r "$source/sample" "$work/tar-$arch/$folder/sample"
        chmod 755 "$work/tar-$arch/$folder" "$work/tar-$arch/$folder/sample" "$work/tar-$arch/$folder"/reconv1 \
            "$work/tar-$arch/$folder"/reconv2 "$work/tar-$arch/$folder"/reconv-verify
        chmod 644 "$work/tar-$arch/$folder"/sample/*
        tar_gz "$into/$folder.tar.gz" "$work/tar-$arch" "$folder"
    done

    step "Windows programs"
    configure_and_build "$work/windows" --preset windows -DCMAKE_BUILD_TYPE=Release
    local folder=$work/zip/$windows_archive page
    mkdir -p "$folder"
    cp "$work/windows-installed/bin/"*.exe "$folder/"
    # The README for Windows is kept with CR LF line ends, as it ships.
    cp "$source/packaging/README-windows.txt" "$folder/README.txt"
    sed 's/$/\r/' "$source/LICENSE" >"$folder/LICENSE.txt"
    for page in "$work/windows/man/"*.1; do man_as_text "$page" "$folder/$(basename "$page" .1).txt"; done
    cp -r "$source/sample" "$folder/sample"
    chmod 644 "$folder"/*.* "$folder"/sample/*
    chmod 755 "$folder/sample"
    zip_folder "$into/$windows_archive.zip" "$work/zip" "$windows_archive"

    (cd "$into" && sha256sum "${release_files[@]:0:6}" >SHA256SUMS)
}

# Each program, as it lies in its release file, must not name a directory of the build.
unpack_programs() {  # unpack_programs DIR INTO
    local into=$2
    mkdir -p "$into"/{deb,rpm,x86_64,aarch64,windows}
    dpkg-deb -x "$1/$deb" "$into/deb"
    (cd "$into/rpm" && cp "$1/$rpm" p.rpm && rpm2archive p.rpm && tar -xzf p.rpm.tgz && rm p.rpm p.rpm.tgz)
    tar -xzf "$1/$(linux_archive x86_64).tar.gz" -C "$into/x86_64"
    tar -xzf "$1/$(linux_archive aarch64).tar.gz" -C "$into/aarch64"
    unzip -q "$1/$windows_archive.zip" -d "$into/windows"
}
no_build_paths() {  # no_build_paths DIR UNPACKED
    local found
    unpack_programs "$1" "$2"
    found=$(grep -r -l -a -F -e "$scratch" -e "$top" "$2" || true)
    [ -z "$found" ] || fail "a build directory is named in $(sed "s|$2/||" <<<"$found" | tr '\n' ' ')"
    echo "  none of the $(find "$2" -type f | wc -l) files unpacked names $scratch or $top"
}

# An earlier release in the output folder is replaced; nothing else may be there.
prepare_out() {
    mkdir -p "$out"
    out=$(cd "$out" && pwd)
    local other
    other=$(find "$out" -mindepth 1 -maxdepth 1 ! -name 'reconv[-_]*' ! -name SHA256SUMS)
    [ -z "$other" ] || fail "$out holds files other than release files: $other"
    find "$out" -mindepth 1 -maxdepth 1 -delete
}

scratch=$(mktemp -d "${TMPDIR:-/tmp}/reconv-release.XXXXXX")
[ -n "${RELEASE_KEEP:-}" ] || trap 'rm -rf "$scratch"' EXIT
prepare_out

step "building the release files"
build_release "$out" "$scratch/first"
if [ "$twice" -eq 1 ]; then
    # Another folder, of another depth, a little later: the same bytes or nothing.
    sleep 2
    step "building them again, elsewhere and later"
    build_release "$scratch/second-out" "$scratch/second/a/longer/path/than/before"
    for file in "${release_files[@]}"; do
        cmp -s "$out/$file" "$scratch/second-out/$file" || fail "$file differs between the two builds"
    done
    [ "$(ls "$out")" = "$(ls "$scratch/second-out")" ] || fail "the two builds made other files"
    echo "  reproducible: ${#release_files[@]} files byte-identical, built in $scratch/first and $scratch/second/a/longer/path/than/before"
fi

step "checking the release files"
(cd "$out" && sha256sum --quiet -c SHA256SUMS) || fail "SHA256SUMS does not match"
no_build_paths "$out" "$scratch/unpacked"
native=$scratch/first/native
checks=$scratch/first/src/reconv-$files_version/tools
"$checks/package_check.sh" --native "$native" "$out/$deb" "$out/$rpm"
"$checks/static_check.sh" --native "$native" \
    "$out/$(linux_archive x86_64).tar.gz" "$out/$(linux_archive aarch64).tar.gz"
"$checks/windows_zip_check.sh" --native "$native" "$out/$windows_archive.zip"
# The source archive is the commit's tree, nothing more and nothing less.
[ "$(tar -tzf "$out/$source_archive" | sed "s|^reconv-$files_version/||" | grep -v '/$' | grep -v '^$' | sort)" = \
    "$(git -C "$top" ls-tree -r --name-only "$commit" | sort)" ] || fail "$source_archive is not the commit's tree"
echo "  $source_archive: the $(git -C "$top" ls-tree -r --name-only "$commit" | wc -l) files of commit ${commit:0:12}"

step "release files in $out"
(cd "$out" && for file in "${release_files[@]}"; do printf '  %9d  %s\n' "$(stat -c %s "$file")" "$file"; done)
echo "release: PASS in $((SECONDS - started)) s"
