#!/usr/bin/env bash
# Checks the Windows archive (reconv-<version>-windows-x86_64.zip): its members; that each
# program is a 64-bit console program that needs no DLL beyond Windows' own; that the
# README and the manual pages are plain ASCII text with CR LF line ends; and, under wine,
# that the programs unpacked from it migrate a copy of the bundled sample in the folder
# they were unpacked to, every output file and console line being the native build's
# (the lines ended by CR LF).
#
#   tools/windows_zip_check.sh --native BUILD ZIP
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=tools/sample_migration.sh
. "$src/tools/sample_migration.sh"
work=$(mktemp -d)
# wine's server outlives the programs for a while, writing into its prefix.
trap 'WINEPREFIX=$work/wine-prefix wineserver -k 2>/dev/null || true; rm -rf "$work"' EXIT

fail() { echo "windows zip check: FAIL: $*" >&2; exit 1; }
step() { echo "== $*"; }

read_check_arguments "$@"
zip=${files[0]:-}
[ -n "$native" ] && [ ${#files[@]} -eq 1 ] || fail "usage: tools/windows_zip_check.sh --native BUILD ZIP"

programs=(reconv1 reconv2 reconv-verify)
name=$(basename "$zip" .zip)

step "the native build's migration of the sample (the reference)"
run_native() { "$native/$1" "${@:2}"; }
migrate_sample "$work/reference" run_native

step "$name.zip"
members=$(unzip -Z1 "$zip")
sample_files=(FAREAS.VDX GRPFILE.VDX NODEFILE.VDX)
expected=$(printf '%s\n' "$name/" "$name/README.txt" "LICENSE.txt" "${programs[@]/%/.exe}" "${programs[@]/%/.txt}" \
    "sample/" "${sample_files[@]/#/sample/}" | sed "3,\$s|^|$name/|" | LC_ALL=C sort)
[ "$members" = "$expected" ] || fail "the members are
$members
not
$expected"
echo "  $(wc -l <<<"$members") members, in order: $(tr '\n' ' ' <<<"$members")"
unzip -q "$zip" -d "$work/unpacked"
folder=$work/unpacked/$name

all_dlls=
for program in "${programs[@]}"; do
    description=$(file -b "$folder/$program.exe")
    case "$description" in
        "PE32+ executable (console) x86-64"*) ;;
        *) fail "$program.exe: $description" ;;
    esac
    # Only DLLs that every Windows has: no C or C++ run-time of the compiler's beside it.
    dlls=$(x86_64-w64-mingw32-objdump -p "$folder/$program.exe" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z')
    others=$(grep -vxE 'kernel32\.dll|msvcrt\.dll|advapi32\.dll|user32\.dll|ntdll\.dll|api-ms-win-[a-z0-9-]+\.dll' <<<"$dlls" || true)
    [ -z "$others" ] || fail "$program.exe needs $(tr '\n' ' ' <<<"$others")"
    all_dlls+=$dlls$'\n'
done
echo "  ${programs[*]/%/.exe}: 64-bit console programs, needing only $(sort -u <<<"$all_dlls" | grep -v "^$" | tr '\n' ' ')"

# Text for any Windows editor, every line ended by CR LF; the manual pages plain ASCII,
# without the overstriking or escapes of a terminal; the operator's README for Windows and
# the licence as the tree has them.
for text in README.txt LICENSE.txt "${programs[@]/%/.txt}"; do
    LC_ALL=C grep -q $'[^\r]$' "$folder/$text" && fail "$text has a line not ended by CR LF"
    [ "$(tail -c 2 "$folder/$text" | od -An -c | tr -d ' ')" = '\r\n' ] || fail "$text does not end with CR LF"
done
cmp -s "$src/packaging/README-windows.txt" "$folder/README.txt" ||
    fail "README.txt is not the operator's README for Windows"
cmp -s <(sed 's/$/\r/' "$src/LICENSE") "$folder/LICENSE.txt" || fail "LICENSE.txt is not the tree's LICENSE with CR LF"
for file in "${sample_files[@]}"; do
    cmp -s "$src/sample/$file" "$folder/sample/$file" || fail "sample/$file is not the bundled sample's"
done
"$src/tools/readme_paths_check.sh" "$folder" "$folder/README.txt" || fail "README.txt"
for text in README LICENSE "${programs[@]}"; do
    LC_ALL=C grep -q '[^[:print:][:space:]]' "$folder/$text.txt" && fail "$text.txt holds bytes that are not plain ASCII text"
done
for program in "${programs[@]}"; do
    grep -q "^NAME"$'\r'"\$" "$folder/$program.txt" || fail "$program.txt has no NAME section"
    grep -qE "^ +$program +- " "$folder/$program.txt" || fail "$program.txt does not name $program"
done
echo "  README.txt, LICENSE.txt and ${programs[*]/%/.txt} (ASCII text): CR LF line ends"

step "under wine, from the folder it was unpacked to"
command -v wine >/dev/null 2>&1 || fail "no wine here"
export WINEPREFIX=$work/wine-prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" DISPLAY=
mkdir -p "$WINEPREFIX"
# One wine server for all the programs below, started before any of them (see
# tools/windows_check.sh); the exit trap ends it.
wineserver -p
wine cmd /c exit >/dev/null 2>&1 || true
unset VELDOR veldor || true
run_unpacked() { wine "$folder/$1.exe" "${@:2}"; }
check_versions run_unpacked || fail "--version"
migrate_sample "$folder" run_unpacked
same_migration "$work/reference" "$folder" crlf || fail "the migration under wine differs from the native build's"

echo "windows zip check: PASS"
