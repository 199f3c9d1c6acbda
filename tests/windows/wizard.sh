# shellcheck shell=bash
# Going through the pages of the setup program and of the uninstaller on the private X server,
# as a user would. A page counts as reached once the window shows something new and two grabs a
# moment apart agree. Needs common.sh and $work. Sourced by installer.sh and by
# scripts/installer-pictures.sh.

# Places in the window, in pixels from its top left corner: the second item of a components page
# (its text, and its box), and the default button (Next, Install, Finish, Close).
wizard_second_item=(321 185)
wizard_second_box=(217 185)
wizard_default_button=(424 360)

# The wizard's X window: the newest one whose name starts with $wizard_title. The uninstaller
# starts a copy of itself, so the window first found may go again.
wizard_window() {
    xdotool search --name "^$wizard_title" 2>/dev/null | tail -n 1
}
# wizard_grab FILE [FORMAT]: the window's pixels, raw by default. import can wait for ever on a
# window that went, hence the timeout.
wizard_grab() {
    local window
    window=$(wizard_window)
    [ -n "$window" ] && timeout 10 import -window "$window" "${2:-rgb}:$1" 2>/dev/null
}
# Succeeds once the window shows something other than $work/wizard-before.rgb and two grabs a
# moment apart agree; the last grab is $work/wizard-now.rgb.
wizard_settled() {
    wizard_grab "$work/wizard-next.rgb" || return 1
    cmp -s "$work/wizard-next.rgb" "$work/wizard-before.rgb" && return 1
    sleep 0.5
    wizard_grab "$work/wizard-now.rgb" && cmp -s "$work/wizard-next.rgb" "$work/wizard-now.rgb"
}
wizard_changed() {
    cp "$work/wizard-now.rgb" "$work/wizard-before.rgb"
    "$@" && wait_until 20 wizard_settled
}
# wizard_up TITLE: waits for the wizard of that title to come up and settle.
wizard_up() {
    wizard_title=$1
    printf '' >"$work/wizard-before.rgb"
    wait_until 60 wizard_settled
}
# wizard_key KEY: presses the key in the window and waits for what it leads to.
wizard_key() {
    wizard_changed xdotool key --window "$(wizard_window)" "$1"
}
# wizard_click X Y: clicks there and waits for what it changes.
wizard_click() {
    wizard_changed xdotool mousemove --window "$(wizard_window)" "$1" "$2" click 1
}
# wizard_point X Y: moves the pointer there (onto a component, to show its description). The
# page may show it already, when the pointer was there as the page came up.
wizard_point() {
    cp "$work/wizard-now.rgb" "$work/wizard-before.rgb"
    xdotool mousemove --window "$(wizard_window)" "$1" "$2"
    wait_until 5 wizard_settled || true
}
# Leaves the last page with its default button, clicked rather than pressed: the window goes
# before the key's release reaches it, and Wine would hold the key down into the next program.
# Succeeds once the window is gone.
wizard_close() {
    xdotool mousemove --window "$(wizard_window)" "${wizard_default_button[@]}" click 1 &&
        wait_until 30 eval '[ -z "$(wizard_window)" ]'
}
