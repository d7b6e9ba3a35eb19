#!/usr/bin/env bash
# Cross-builds for aarch64 and s390x (big-endian) with Debian's cross compilers, runs the
# whole test suite under qemu-user, and runs one migration on each build: the value files
# and the new data files must be byte-identical to those of the native build.
#
# As root it installs what is missing (apt-get) and, when the kernel has no qemu entries
# in binfmt_misc, registers Debian's for the run and removes them afterwards, so that
# the tests that start the programs as child processes can run them. Without that it
# still runs the migration and the tests that start no program.
#
# Build directories: build/cross-native, build/cross-<arch> (kept for a faster next run).
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
arches=(aarch64 s390x)
jobs=$(nproc)
started=$(date +%s)
failures=()

step() { echo "== $*"; }
failed() { echo "FAIL: $*"; failures+=("$*"); }

# --- what the machine needs ---------------------------------------------------------
need=()
command -v cmake >/dev/null 2>&1 || need+=(cmake)
command -v g++ >/dev/null 2>&1 || need+=(g++)
[ -f /usr/src/googletest/CMakeLists.txt ] || need+=(libgtest-dev)
for arch in "${arches[@]}"; do
    command -v "$arch-linux-gnu-g++" >/dev/null 2>&1 || need+=("g++-$arch-linux-gnu")
    command -v "qemu-$arch" >/dev/null 2>&1 || need+=(qemu-user)
    # The statically linked qemu serves binfmt: a dynamic one would show its own loader's
    # complaints about the tests' LD_PRELOAD library on standard error.
    command -v "qemu-$arch-static" >/dev/null 2>&1 || need+=(qemu-user-static)
done
if [ ${#need[@]} -gt 0 ]; then
    mapfile -t need < <(printf '%s\n' "${need[@]}" | sort -u)
    step "installing ${need[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
fi

# --- binfmt, for child processes of the tests --------------------------------------
binfmt=/proc/sys/fs/binfmt_misc
mounted_binfmt=0
registered=()
cleanup() {
    for entry in "${registered[@]}"; do echo -1 >"$binfmt/$entry" 2>/dev/null || true; done
    [ "$mounted_binfmt" -eq 0 ] || umount "$binfmt" 2>/dev/null || true
}
trap cleanup EXIT
if [ ! -e "$binfmt/register" ] && [ "$(id -u)" -eq 0 ]; then
    mount -t binfmt_misc binfmt_misc "$binfmt" 2>/dev/null && mounted_binfmt=1 || true
fi
have_binfmt=1
for arch in "${arches[@]}"; do
    [ -e "$binfmt/qemu-$arch" ] && continue
    conf=/usr/lib/binfmt.d/qemu-$arch.conf
    if [ -w "$binfmt/register" ] && [ -f "$conf" ] && cat "$conf" >"$binfmt/register" 2>/dev/null; then
        registered+=("qemu-$arch")
    else
        have_binfmt=0
    fi
done
[ ${#registered[@]} -eq 0 ] || echo "registered binfmt entries for this run: ${registered[*]}"

# --- builds -------------------------------------------------------------------------
loader_of() { case "$1" in aarch64) echo ld-linux-aarch64.so.1 ;; s390x) echo ld64.so.1 ;; esac; }

step "native build"
native=$src/build/cross-native
cmake -S "$src" -B "$native" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRECONV_TESTS=OFF >/dev/null
cmake --build "$native" -j "$jobs" --target reconv1 reconv2 reconv-verify make_sample >/dev/null

for arch in "${arches[@]}"; do
    triple=$arch-linux-gnu
    sysroot=/usr/$triple
    toolchain=$src/cmake/toolchain-$triple.cmake
    build=$src/build/cross-$arch
    step "$arch: GoogleTest for the target"
    if [ ! -f "$build/gtest-root/lib/cmake/GTest/GTestConfig.cmake" ]; then
        cmake -S /usr/src/googletest -B "$build/gtest" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
            -DCMAKE_BUILD_TYPE=Release -DBUILD_GMOCK=OFF -DCMAKE_INSTALL_PREFIX="$build/gtest-root" >/dev/null
        cmake --build "$build/gtest" -j "$jobs" >/dev/null
        cmake --install "$build/gtest" >/dev/null
    fi
    step "$arch: build"
    # The programs name the cross sysroot's loader and libraries, so that they also run
    # when started through binfmt with the tests' own environment, which has no qemu
    # settings in it.
    links="-Wl,--dynamic-linker=$sysroot/lib/$(loader_of "$arch"),-rpath,$sysroot/lib,--disable-new-dtags"
    # Nor does ctest give them the emulator's -L: with it the emulator serves every
    # absolute path that the sysroot also has ('/' among them) from the sysroot, and a walk
    # from the root would never reach the scratch directories.
    cmake -S "$src" -B "$build/reconv" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DGTest_DIR="$build/gtest-root/lib/cmake/GTest" -DCMAKE_CROSSCOMPILING_EMULATOR="qemu-$arch" \
        -DCMAKE_EXE_LINKER_FLAGS="$links" -DCMAKE_SHARED_LINKER_FLAGS="-Wl,-rpath,$sysroot/lib,--disable-new-dtags" \
        >/dev/null
    if ! cmake --build "$build/reconv" -j "$jobs" >"$build/build.log" 2>&1; then
        tail -n 30 "$build/build.log"
        failed "$arch: build"
    fi
done

# --- the test suite under qemu --------------------------------------------------------
for arch in "${arches[@]}"; do
    build=$src/build/cross-$arch/reconv
    [ -x "$build/reconv1" ] || continue
    if [ "$have_binfmt" -eq 1 ]; then
        step "$arch: every test under qemu"
        # The tests leave out the little that a user-mode emulator cannot do (report a
        # current directory deeper than its path limit).
        if ! (cd "$build" && RECONV_EMULATED=1 ctest -j "$jobs" --timeout 900 >"$build/ctest.log" 2>&1); then
            grep -E '\(Failed|\(Timeout|\(SEGFAULT|Not Run' "$build/ctest.log" | head -n 30
            failed "$arch: tests"
        fi
        grep -E 'tests passed' "$build/ctest.log" || true
    else
        step "$arch: tests that start no program, under qemu (no binfmt here)"
        for source in "$src"/tests/test_*.cpp; do
            grep -q -E 'run_process|posix_spawn|fork' "$source" && continue
            name=$(basename "$source" .cpp)
            if ! "qemu-$arch" "$build/tests/$name" >"$build/$name.log" 2>&1; then
                failed "$arch: $name"
            fi
        done
    fi
done

# --- one migration on each build, compared byte for byte --------------------------------
step "migration on every build"
work=$(mktemp -d)
trap 'rm -rf "$work"; cleanup' EXIT
mkdir -p "$work/input/bundled" "$work/input/generated"
cp "$src"/sample/*.VDX "$work/input/bundled/"
"$native/tools/make_sample" "$work/input/generated" 2000 2500 4000

run_on() {  # run_on BUILD_NAME PROGRAM [ARGS...]: a program of that build, qemu for a target
    local name=$1 program=$2
    shift 2
    if [ "$name" = native ]; then
        "$native/$program" "$@"
    else
        # No -L: the programs name the sysroot's loader and libraries themselves, and with
        # it the emulator would take every absolute path that the sysroot also has, "/"
        # among them, from the sysroot, so a data directory's walk from the root would
        # start in the wrong tree.
        "qemu-$name" "$src/build/cross-$name/reconv/$program" "$@"
    fi
}

for name in native "${arches[@]}"; do
    [ "$name" = native ] || [ -x "$src/build/cross-$name/reconv/reconv1" ] || continue
    for input in bundled generated; do
        data=$work/$name/$input
        mkdir -p "$data"
        cp "$work/input/$input"/*.VDX "$data/"
        VELDOR=$data run_on "$name" reconv1 >"$data.scan" 2>&1 || failed "$name: reconv1 on $input"
        VELDOR=$data run_on "$name" reconv2 >"$data.convert" 2>&1 || failed "$name: reconv2 on $input"
        run_on "$name" reconv-verify "$work/input/$input" "$data" >"$data.verify" 2>&1 ||
            failed "$name: reconv-verify on $input: $(grep -v 'all match' "$data.verify" | head -n 3)"
    done
    if [ "$name" != native ]; then
        # The target's own sample generator writes the same bytes too.
        run_on "$name" tools/make_sample "$work/$name/made" 2000 2500 4000 ||
            failed "$name: make_sample"
    fi
done

for arch in "${arches[@]}"; do
    [ -d "$work/$arch" ] || continue
    differing=0
    for input in bundled generated; do
        for file in GRPFILE FAREAS NODEFILE; do
            for kind in TXT VDX; do
                cmp -s "$work/native/$input/$file.$kind" "$work/$arch/$input/$file.$kind" ||
                    { failed "$arch: $input/$file.$kind differs from the native build's"; differing=1; }
            done
        done
        cmp -s "$work/native/$input.scan" "$work/$arch/$input.scan" || failed "$arch: reconv1's lines on $input"
        cmp -s "$work/native/$input.convert" "$work/$arch/$input.convert" || failed "$arch: reconv2's lines on $input"
    done
    for file in GRPFILE FAREAS NODEFILE; do
        cmp -s "$work/input/generated/$file.VDX" "$work/$arch/made/$file.VDX" ||
            failed "$arch: make_sample's $file.VDX differs from the native build's"
    done
    [ "$differing" -eq 1 ] || echo "$arch: value files and new data files byte-identical to native ($(cat "$work"/native/*/*.TXT | wc -l) value lines)"
done

elapsed=$(( $(date +%s) - started ))
if [ ${#failures[@]} -eq 0 ]; then
    echo "cross check: PASS (${arches[*]}; ${elapsed}s)"
else
    echo "cross check: FAIL, ${#failures[@]} problem(s) (${elapsed}s):"
    printf '  %s\n' "${failures[@]}"
    exit 1
fi
