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
# shellcheck source=../tests/windows/common.sh
. tests/windows/common.sh
start_xvfb
make_prefix "$work"

# The wizard's X window: the newest one whose name starts with $title. The uninstaller starts a
# copy of itself, so the window first found may go again.
wizard_window() {
    xdotool search --name "^$title" 2>/dev/null | tail -n 1
}
# grab FILE: the window's pixels, raw. import can wait for ever on a window that went.
grab() {
    local window
    window=$(wizard_window)
    [ -n "$window" ] && timeout 10 import -window "$window" "${2:-rgb}:$1" 2>/dev/null
}
# Succeeds once the window shows something other than $work/before.rgb and two grabs a moment
# apart agree.
new_page_settled() {
    grab "$work/now.rgb" || return 1
    cmp -s "$work/now.rgb" "$work/before.rgb" && return 1
    sleep 0.5
    grab "$work/again.rgb" && cmp -s "$work/now.rgb" "$work/again.rgb"
}
# show TITLE: waits for the wizard of that title to come up and settle.
show() {
    title=$1
    printf '' >"$work/before.rgb"
    wait_until 60 new_page_settled
}
# picture NAME: writes docs/NAME.png of the window as it is now.
picture() {
    grab "docs/$1.png" png
    echo "docs/$1.png"
}
# press KEY: presses the key in the window and waits for the page it leads to.
press() {
    cp "$work/again.rgb" "$work/before.rgb"
    xdotool key --window "$(wizard_window)" "$1"
    wait_until 20 new_page_settled
}
# The last page's default button is clicked rather than pressed: the window goes before the
# key's release reaches it, and Wine would hold the key down into the next program.
click_default_button() {
    xdotool mousemove --window "$(wizard_window)" 424 360 click 1
}
# point_at X Y: moves the pointer onto a place in the window (a component, to show its
# description). The page may show it already, when the pointer was there as the page came up.
point_at() {
    cp "$work/again.rgb" "$work/before.rgb"
    xdotool mousemove --window "$(wizard_window)" "$1" "$2"
    wait_until 5 new_page_settled || true
}
# Where the components pages show their second item.
second_item=(321 185)

wine "$setup" >/dev/null 2>&1 &
setup_pid=$!
show "Zephyls $version Setup"
picture installer-welcome
press Return
point_at "${second_item[@]}"
picture installer-options
press Return
picture installer-progress
press Return
picture installer-finish
click_default_button
wait_exit "$setup_pid" 30

wine 'C:\Program Files\Zephyls\uninstall.exe' >/dev/null 2>&1
show "Zephyls Uninstall"
point_at "${second_item[@]}"
picture uninstaller-options
press Return
picture uninstaller-progress
click_default_button
wait_until 30 eval '[ -z "$(wizard_window)" ]'
