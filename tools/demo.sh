#!/usr/bin/env bash
# Builds the programs and runs the migration on a scratch copy of the bundled sample
# installation, then shows what the programs printed and what they wrote. The scratch
# folder is removed at the end, however the demo ends, unless --keep asks to look at it.
#
#   tools/demo.sh [--keep]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
keep=no
case "${1-}" in
    "") ;;
    --keep) keep=yes ;;
    *) echo "usage: tools/demo.sh [--keep]" >&2; exit 2 ;;
esac
cd "$top"
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)" --target reconv1 reconv2 reconv-verify show_records >/dev/null

work=$(mktemp -d "${TMPDIR:-/tmp}/reconv-demo-XXXXXX")
if [ "$keep" = no ]; then
    trap 'rm -rf "$work"' EXIT
fi
scratch="$work/data"
mkdir "$scratch" "$work/backup"
cp sample/*.VDX "$scratch/"
cp sample/*.VDX "$work/backup/"
bin="$top/build/default"
echo "Scratch copy of the sample installation: $scratch (backup in $work/backup)"
echo

show_values() {
    for f in GRPFILE FAREAS NODEFILE; do
        [ -f "$scratch/$f.TXT" ] || continue
        echo "--- $f.TXT (first lines of $(wc -l <"$scratch/$f.TXT"))"
        head -n 4 "$scratch/$f.TXT" | tr -d '\r'
    done
}

echo "Decimal values before (old layout):"
"$bin/tools/show_records" old "$scratch" 3
echo
echo '$ reconv1'
status=0
VELDOR="$scratch" "$bin/reconv1" || status=$?
echo "(exit status $status)"
echo
show_values
echo
if [ -x "$bin/reconv2" ]; then
    echo '$ reconv2'
    status=0
    VELDOR="$scratch" "$bin/reconv2" || status=$?
    echo "(exit status $status)"
    echo
    echo "Decimal values after (new layout):"
    "$bin/tools/show_records" new "$scratch" 3
    echo
    echo '$ reconv-verify backup data'
    status=0
    "$bin/reconv-verify" "$work/backup" "$scratch" || status=$?
    echo "(exit status $status)"
    echo
fi
ls -l "$scratch"
echo
if [ "$keep" = yes ]; then
    echo "Kept: $work (remove it with rm -r when done)"
else
    echo "Removed the scratch folder $work (tools/demo.sh --keep leaves it)"
fi
