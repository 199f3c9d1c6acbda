#!/usr/bin/env bash
# The installed settings page as xscreensaver-settings builds it: the real program on an Xvfb of
# its own, with a D-Bus session of its own and the accessibility bus that session starts, its home
# a temporary folder, and the install's page folder mounted (in a mount namespace of its own) where
# the program looks for pages. settings_page_view.py picks Zephyls in the program's list, opens
# its settings and reads through the accessibility tree what each control shows and passes; that
# must be what the hack's help gives, and the hack must take every command line the page built.
# Usage: settings_page_test.sh BUILD_DIR
set -uo pipefail
build=$1
here=$(dirname "$0")
# shellcheck source=checks.sh
. "$here/checks.sh"

# How long the X server and the session bus may take to start on a loaded machine, in 50 ms
# steps; and the bound of the whole reading, whose every wait has a bound of its own.
start_steps=1200
view_bound_s=600

# The programs the test starts: each dies with the test however it ends, killed or not.
pids=()
child=(setpriv --pdeathsig KILL)
stop() {
    local pid
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null
    done
    wait 2>/dev/null
}
trap 'stop; rm -rf "$tmp"' EXIT

# Waits until FILE has a line, while PID lives. Usage: wait_for_line FILE PID WHAT
wait_for_line() {
    local i
    for ((i = 0; i < start_steps; i++)); do
        [ -s "$1" ] && return 0
        kill -0 "$2" 2>/dev/null || break
        sleep 0.05
    done
    echo "FAIL: $3 did not start"
    exit 1
}

cmake --install "$build" --prefix "$tmp/prefix" >/dev/null || {
    echo "FAIL: cmake --install"
    exit 1
}
hack="$tmp/prefix/libexec/xscreensaver/zephyls"
pages="$tmp/prefix/share/xscreensaver/config"
name=$(sed -n 's/^Name=//p' "$tmp/prefix/share/applications/screensavers/zephyls.desktop")
command_arg=$(xmllint --xpath 'string(//command/@arg)' "$pages/zephyls.xml")
mkdir -p "$tmp/home" "$tmp/run"
chmod 700 "$tmp/run"
# The daemon's file: the hack by its path with the page's command, and another hack of the list
# chosen, so that the test's own choice is seen to take.
printf 'mode: one\nselected: 3\nprograms: %s %s \\n\n' "$hack" "$command_arg" >"$tmp/home/.xscreensaver"

"${child[@]}" Xvfb -displayfd 3 -nolisten tcp -screen 0 1024x768x24 3>"$tmp/display" >"$tmp/xvfb.log" 2>&1 &
pids+=($!)
wait_for_line "$tmp/display" $! Xvfb
session=(env -i PATH=/usr/bin:/bin LC_ALL=C.UTF-8 "DISPLAY=:$(head -1 "$tmp/display")"
    "HOME=$tmp/home" "XDG_RUNTIME_DIR=$tmp/run" "XDG_CONFIG_HOME=$tmp/home/.config")
"${child[@]}" "${session[@]}" dbus-daemon --session --nofork --print-address=1 >"$tmp/bus" 2>"$tmp/bus.log" &
pids+=($!)
wait_for_line "$tmp/bus" $! dbus-daemon
session+=("DBUS_SESSION_BUS_ADDRESS=$(head -1 "$tmp/bus")")

# The program reads pages only from the folder it was built with.
as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(--map-root-user)
"${child[@]}" "${session[@]}" unshare --mount "${as_root[@]}" sh -c \
    'mount --bind "$1" /usr/share/xscreensaver/config && exec xscreensaver-settings' \
    sh "$pages" >"$tmp/settings.log" 2>&1 &
pids+=($!)

"${child[@]}" "${session[@]}" timeout "$view_bound_s" /usr/bin/python3 "$here/settings_page_view.py" "$name" \
    >"$tmp/shown" 2>"$tmp/view.log" || {
    echo "FAIL: the settings page could not be read: $(tail -3 "$tmp/view.log")"
    echo "xscreensaver-settings said: $(tail -5 "$tmp/settings.log")"
    exit 1
}

# What the page must show, control by control in the order it shows them: the hack's option that
# each sets and, for a select, the values it offers (the camera's are those the hack's usage
# names); a number's label is the meaning that the hack's help gives it. Ranges and defaults are
# the hack's own.
usage=$("$hack" -help | head -1)
help=$("$hack" -help)
read -r d_mode d_zephyls d_chasers d_density < <(hack_defaults "$hack")
declare -A defaults=([mode]=$d_mode [zephyls]=$d_zephyls [chasers]=$d_chasers [density]=$d_density)
modes=$(grep -oE -- '-mode [a-z|]+' <<<"$usage" | cut -d' ' -f2 | tr '|' ' ')
controls=(
    "mode select $modes"
    "zephyls number"
    "chasers number"
    "density select 10 25 50 100 200 500 1000 3000 10000 30000"
    "fps boolean"
)
# The label of a select's value.
value_label() {
    case $1 in
    mode) echo "${2^} camera" ;;
    density) echo "Star spacing $2 ($(stars_shown "$build" "$2") stars)" ;;
    esac
}
expected="command|$hack $command_arg"
selects=0
for control in "${controls[@]}"; do
    read -r option kind values <<<"$control"
    case $kind in
    number)
        read -r low high < <(grep -oE -- "\[-$option [0-9]+-[0-9]+\]" <<<"$usage" | tr -d '[]' |
            cut -d' ' -f2 | tr '-' ' ')
        meaning=$(sed -nE "s/^ +-$option N +(.*), $low to $high\$/\\1/p" <<<"$help")
        label=${meaning^}
        default=${defaults[$option]}
        expected+=$'\n'"number|$label|range|$low to $high"$'\n'"number|$label|start|$default"
        expected+=$'\n'"number|$label|$low|-$option $low"$'\n'"number|$label|$high|-$option $high"
        expected+=$'\n'"number|$label|$default|"
        ;;
    select)
        selects=$((selects + 1))
        for value in $values; do
            if [ "$value" = "${defaults[$option]}" ]; then
                expected+=$'\n'"select $selects|$(value_label "$option" "$value")|start|"
            else
                expected+=$'\n'"select $selects|$(value_label "$option" "$value")||-$option $value"
            fi
        done
        ;;
    boolean)
        label="Show frame rate"
        expected+=$'\n'"boolean|$label|start|off"$'\n'"boolean|$label|on|-$option"
        expected+=$'\n'"boolean|$label|off|"
        ;;
    esac
done
# Every setting the hack takes has its control.
for option in $(grep -oE -- '-[a-z-]+' <<<"$usage" | sort -u); do
    case $option in
    -root | -window | -window-id | -defaults) ;;
    *) [[ " ${controls[*]} " == *" ${option#-} "* ]] || fail "the page has no control for $option" ;;
    esac
done
shown=$(cat "$tmp/shown")
[ "$shown" = "$expected" ] ||
    fail "the page as xscreensaver-settings shows it (-) against the hack's help (+):"$'\n'"$(
        diff <(echo "$shown") <(echo "$expected") | grep '^[<>]' | sed 's/^</-/; s/^>/+/')"

# The hack takes every command line that the page built.
while IFS='|' read -r _ _ _ passed; do
    [[ "$passed" == -* ]] || continue
    read -r -a words <<<"$command_arg $passed"
    out=$(env -u DISPLAY -u XSCREENSAVER_WINDOW "$hack" "${words[@]}" 2>&1)
    [ $? -eq 255 ] || fail "the hack refuses the page's ${words[*]}: $out"
done < <(grep -v '^command|' <<<"$shown")

echo "$failures failed"
exit $((failures > 0))
