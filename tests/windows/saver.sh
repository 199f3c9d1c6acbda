# shellcheck shell=bash
# zephyls.scr under Wine on the private X server: the full-screen saver, its settings in the
# registry, the configuration dialog, the preview and the exit codes. Needs $scr, $work, $here,
# $cxx, $source and a prefix.

key='HKCU\Software\Nimbrel\ScreenSavers\Zephyls'
saver_title='Screen Saver'
dialog_title='Zephyl OpenGL Screen Saver'

# The stored values as "NAME TYPE DATA" lines, sorted by name; nothing when the key is missing.
stored_values() {
    wine reg query "$key" 2>/dev/null | tr -d '\r' | awk 'NF == 3 { print $1, $2, $3 }' | sort
}

# The X window that holds the GL window's pixels. Wine draws GL in a child window into an X
# window of its own below a 1x1 holder outside the screen, of the saver's full size.
gl_drawable() {
    xwininfo -root -tree | awk '/\(has no name\): \(\)  1280x720\+0\+0  \+-1\+-1/ { print $1; exit }'
}

# Succeeds when the PNG $1 shows red zephyl trails and grey stars.
shows_scene() {
    local red grey
    read -r red grey < <(count_scene_pixels "$1")
    [ "$red" -ge 50 ] && [ "$grey" -ge 50 ]
}

# Succeeds once the screen (the root window) shows the scene.
scene_on_screen() {
    import -window root "$work/screen.png" 2>/dev/null && shows_scene "$work/screen.png"
}

# Succeeds once the scene is drawn: on the screen, or in the GL window's own pixels.
scene_drawn() {
    scene_on_screen && return 0
    local drawable
    drawable=$(gl_drawable)
    [ -n "$drawable" ] || return 1
    import -window "$drawable" "$work/gl-window.png" 2>/dev/null && shows_scene "$work/gl-window.png"
}

# start_saver ARGS...: runs the executable in the background; sets saver_pid.
start_saver() {
    wine "$scr" "$@" >/dev/null 2>&1 &
    saver_pid=$!
}

still_running() {
    sleep 1
    kill -0 "$saver_pid" 2>/dev/null
}

# --- /s with no stored settings ---------------------------------------------------------------
wine reg delete "$key" /f >/dev/null 2>&1
start_saver /s
if wait_until 30 window_exists "$saver_title"; then
    pass "/s: the full-screen window \"$saver_title\" appears"
    check "/s: the scene is drawn (red trails and grey stars)" \
        wait_until 15 scene_drawn
    if wait_until 2 scene_on_screen; then
        pass "/s: the frame reaches the screen"
    else
        skip "/s: the frame reaches the screen: Wine 8 draws a child window's GL into an X" \
            "window of its own outside the screen and does not copy it onto the window's" \
            "surface here (a plain Win32 GL child window stays black the same way)"
    fi
    timeout 30 wine "$scr" /s >/dev/null 2>&1
    same "/s while a saver runs: exits at once with 0" 0 "$?"
    check "/s while a saver runs: the running saver goes on" kill -0 "$saver_pid"
    xdotool key space
    ends_with "/s: a key ends the saver with exit code 0" 0 "$saver_pid" 20
else
    fail "/s: the full-screen window \"$saver_title\" appears"
    wait_exit "$saver_pid" 1
fi
same "/s: the key holds the four defaults as REG_DWORD" \
    "DENSITY REG_DWORD 0xc8|NUM_CHASERS REG_DWORD 0x19|NUM_ZEPHYLS REG_DWORD 0xa|VIEW_MODE REG_DWORD 0x0" \
    "$(stored_values | paste -sd '|')"

# --- /s with stored settings, one of them a string; ended by the mouse ------------------------
# A string of more than 4 bytes under NUM_CHASERS cannot be read, so the count keeps its default;
# DENSITY, read after it, still is. The saver writes all four back as DWORDs when it ends.
wine reg delete "$key" /f >/dev/null 2>&1
wine reg add "$key" /v VIEW_MODE /t REG_DWORD /d 2 /f >/dev/null 2>&1
wine reg add "$key" /v NUM_ZEPHYLS /t REG_DWORD /d 7 /f >/dev/null 2>&1
wine reg add "$key" /v NUM_CHASERS /t REG_SZ /d 12345 /f >/dev/null 2>&1
wine reg add "$key" /v DENSITY /t REG_DWORD /d 300 /f >/dev/null 2>&1
xdotool mousemove 640 360
start_saver /s
if wait_until 30 window_exists "$saver_title"; then
    wait_until 15 scene_drawn
    # The movement counts as |dx| + |dy| from where the pointer was when the saver started.
    xdotool mousemove 643 361
    check "/s: a mouse movement of 4 pixels leaves the saver running" still_running
    xdotool mousemove 643 362
    ends_with "/s: a mouse movement of 5 pixels ends the saver with exit code 0" 0 "$saver_pid" 10
else
    fail "/s with stored settings: the full-screen window appears"
    wait_exit "$saver_pid" 1
fi
same "/s with stored settings: read as stored, the string replaced by the default count" \
    "DENSITY REG_DWORD 0x12c|NUM_CHASERS REG_DWORD 0x19|NUM_ZEPHYLS REG_DWORD 0x7|VIEW_MODE REG_DWORD 0x2" \
    "$(stored_values | paste -sd '|')"

# --- /s ended by a click, with the pointer kept still ----------------------------------------
start_saver /s
if wait_until 30 window_exists "$saver_title"; then
    wait_until 15 scene_drawn
    xdotool click 1
    ends_with "/s: a click ends the saver with exit code 0" 0 "$saver_pid" 10
else
    fail "/s for a click: the full-screen window appears"
    wait_exit "$saver_pid" 1
fi

# --- /s ended when another program takes the focus --------------------------------------------
start_saver /s
if wait_until 30 window_exists "$saver_title"; then
    wait_until 15 scene_drawn
    wine notepad >/dev/null 2>&1 &
    notepad_pid=$!
    ends_with "/s: another program taking the focus ends the saver with exit code 0" 0 \
        "$saver_pid" 15
    kill "$notepad_pid" 2>/dev/null
    wait "$notepad_pid" 2>/dev/null
else
    fail "/s for a focus change: the full-screen window appears"
    wait_exit "$saver_pid" 1
fi

# --- /c: the About box, a typed count with OK, then Cancel ------------------------------------
# A dialog's X window is its frame: 3 pixels on the left, right and bottom, 22 on top (caption
# included) around the client area. A point in dialog units is placed by the scale that the
# window's size gives, so the font's base units need not be known.
# dialog_click WINDOW WIDTH_DU HEIGHT_DU X Y: a left click at (X, Y) dialog units in a dialog
# whose client area is WIDTH_DU x HEIGHT_DU dialog units.
dialog_click() {
    local WIDTH HEIGHT
    eval "$(xdotool getwindowgeometry --shell "$1" | grep -E '^(WIDTH|HEIGHT)=')"
    xdotool mousemove --window "$1" $((3 + $4 * (WIDTH - 6) / $2)) \
        $((22 + $5 * (HEIGHT - 25) / $3)) click 1
}
# Clicks in the configuration dialog (182 x 146) at the middle of a control.
config_click() { dialog_click "$(window_named "$dialog_title")" 182 146 "$1" "$2"; }
click_zephyl_count() { config_click 109 46; } # (89, 40)-(129, 52)
click_ok() { config_click 144 127; }          # (119, 120)-(169, 134)
click_cancel() { config_click 88 127; }       # (63, 120)-(113, 134)
click_about() { config_click 30 127; }        # (5, 120)-(55, 134)

# type_zephyl_count TEXT: types over the whole zephyl count.
type_zephyl_count() {
    click_zephyl_count
    xdotool key Home shift+End
    xdotool type --delay 50 "$1"
    sleep 0.3
}

wine reg delete "$key" /f >/dev/null 2>&1
start_saver /c
if wait_until 30 window_exists "$dialog_title"; then
    pass "/c: the configuration dialog \"$dialog_title\" appears"
    sleep 0.5
    click_about
    if wait_until 10 window_exists "About Zephyls"; then
        pass "/c: About opens the About box"
        sleep 0.3
        # OK of the About box (257 x 196): (103, 175)-(153, 189).
        dialog_click "$(window_named "About Zephyls")" 257 196 128 182
        check "/c: OK closes the About box" wait_until 10 eval '! window_exists "About Zephyls"'
    else
        fail "/c: About opens the About box"
    fi
    type_zephyl_count 42
    click_ok
    ends_with "/c: OK ends the dialog with exit code 1" 1 "$saver_pid" 20
else
    fail "/c: the configuration dialog \"$dialog_title\" appears"
    wait_exit "$saver_pid" 1
fi
same "/c: OK stores the typed count with the other three settings" \
    "DENSITY REG_DWORD 0xc8|NUM_CHASERS REG_DWORD 0x19|NUM_ZEPHYLS REG_DWORD 0x2a|VIEW_MODE REG_DWORD 0x0" \
    "$(stored_values | paste -sd '|')"

start_saver /c
if wait_until 30 window_exists "$dialog_title"; then
    sleep 0.5
    type_zephyl_count 7
    click_cancel
    ends_with "/c: Cancel ends the dialog with exit code 1" 1 "$saver_pid" 20
else
    fail "/c: the configuration dialog appears a second time"
    wait_exit "$saver_pid" 1
fi
same "/c: Cancel stores nothing" \
    "DENSITY REG_DWORD 0xc8|NUM_CHASERS REG_DWORD 0x19|NUM_ZEPHYLS REG_DWORD 0x2a|VIEW_MODE REG_DWORD 0x0" \
    "$(stored_values | paste -sd '|')"

# --- /p inside another program's window -------------------------------------------------------
# The helper opens a window, starts the saver with /p and its handle, and closes the window once
# the preview is in it, as the display settings do.
preview_host="$work/preview_host.exe"
if build_program "$preview_host" "$here/preview_host.cpp" -lgdi32; then
    same "/p: a preview fills the parent's client area and ends with 0 when the parent goes" \
        "child=WindowsScreenSaverClass/Preview 320x240 client=320x240 exit=0" \
        "$(timeout 60 wine "$preview_host" "$(winepath -w "$scr")" 2>/dev/null | tr -d '\r')"
else
    fail "/p: the preview host program builds"
fi

# --- switches that run no mode: exit code -1, seen by the shell as 255 ------------------------
for switch in /x /t /p "/p 0" "/p:123" /a; do
    timeout 30 wine "$scr" $switch >/dev/null 2>&1
    same "\"$switch\" exits with -1" 255 "$?"
done
