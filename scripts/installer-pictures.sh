#!/usr/bin/env bash
# Pictures of the setup program's pages and of the uninstaller's, as Wine shows them on a private
# Xvfb with a fresh prefix, for the README: docs/installer-*.png and docs/uninstaller-*.png. It
# goes through the pages as a user would, with Enter on the default button, and pictures each one
# once it has stopped changing.
#
# Usage: scripts/installer-pictures.sh (after the windows preset is configured)
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --build --preset windows --target installer >/dev/null
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' build/windows/CMakeCache.txt)
setup=build/windows/zephyls-$version-setup.exe

work=$(mktemp -d)
xvfb_pid=""
cleanup() {
    [ -n "${WINEPREFIX:-}" ] && wineserver -k >/dev/null 2>&1
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
    wait 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
# A signal ends the script through its exit, so the X server and Wine go with it.
trap 'exit 1' INT TERM HUP
# shellcheck source=tests/windows/common.sh
. tests/windows/common.sh
start_xvfb
make_prefix "$work"

# shellcheck source=tests/windows/wizard.sh
. tests/windows/wizard.sh

# picture NAME: writes docs/NAME.png of the window as it is now.
picture() {
    wizard_grab "docs/$1.png" png
    echo "docs/$1.png"
}

wine "$setup" >/dev/null 2>&1 &
setup_pid=$!
wizard_up "Zephyls $version Setup"
picture installer-welcome
wizard_key Return
wizard_point "${wizard_second_item[@]}"
picture installer-options
wizard_key Return
picture installer-progress
wizard_key Return
picture installer-finish
wizard_close
wait_exit "$setup_pid" 30

wine 'C:\Program Files\Zephyls\uninstall.exe' >/dev/null 2>&1
wizard_up "Zephyls $version Uninstall"
wizard_point "${wizard_second_item[@]}"
picture uninstaller-options
wizard_key Return
picture uninstaller-progress
wizard_close
