# SPDX-License-Identifier: MIT
# Sourced by the checks: install_missing TOOL:PACKAGE... installs, as root and with
# apt-get, the Debian package of each tool that is not on the PATH (a TOOL with a / is a
# file that must exist); without root it fails, naming them.
install_missing() {
    local pair tool missing=()
    for pair in "$@"; do
        tool=${pair%%:*}
        case "$tool" in
            */*) [ -e "$tool" ] || missing+=("${pair#*:}") ;;
            *) command -v "$tool" >/dev/null 2>&1 || missing+=("${pair#*:}") ;;
        esac
    done
    [ ${#missing[@]} -gt 0 ] || return 0
    mapfile -t missing < <(printf '%s\n' "${missing[@]}" | sort -u)
    echo "== installing ${missing[*]}"
    [ "$(id -u)" -eq 0 ] || { echo "missing ${missing[*]}, and not root to install them" >&2; return 1; }
    DEBIAN_FRONTEND=noninteractive apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}
