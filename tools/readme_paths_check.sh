#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks that an archive's README names no file the archive lacks: every path it gives
# in the archive's folder (./name or .\name, as the README writes them) is there, and it
# names nothing that only the source tree has.
#
#   tools/readme_paths_check.sh FOLDER README     FOLDER: the archive's unpacked folder
set -euo pipefail
[ $# -eq 2 ] || { echo "usage: tools/readme_paths_check.sh FOLDER README" >&2; exit 2; }
folder=$1 readme=$2
fail() { echo "readme paths: FAIL: $(basename "$readme"): $*" >&2; exit 1; }

mapfile -t paths < <(grep -oE '\.[/\\][A-Za-z0-9_.-]+([/\\][A-Za-z0-9_.-]*)*' "$readme" | sed 's|\\|/|g' | sort -u)
[ ${#paths[@]} -gt 0 ] || fail "names no file of its folder"
for path in "${paths[@]}"; do
    [ -e "$folder/$path" ] || fail "names $path, which the archive lacks"
done
# What lies in the source tree only.
if grep -nE 'tools/|DEVELOPMENT\.md|build/default|demo\.sh|test\.sh|CMakeLists' "$readme"; then
    fail "names a file of the source tree"
fi
echo "  $(basename "$readme"): the ${#paths[@]} paths it names are all in the archive: ${paths[*]}"
