#!/usr/bin/env bash
# The daemon adapter passes only a well-formed window id on, in decimal, and nothing else of the
# variable; a copy of it next to a stand-in saver shows exactly what the saver would be given.
set -euo pipefail
adapter=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cp "$adapter" "$dir/zephyls-xscreensaver"
printf '#!/bin/sh\nprintf "%%s|" "$@"\n' >"$dir/zephyls"
chmod +x "$dir/zephyls" "$dir/zephyls-xscreensaver"

failures=0
check() { # value, expected output ("error" for a refusal with exit 1)
    local got status=0
    got=$(XSCREENSAVER_WINDOW="$1" "$dir/zephyls-xscreensaver" 2>/dev/null) || status=$?
    if [ "$2" = error ]; then
        [ "$status" -eq 1 ] && [ -z "$got" ] && return
    else
        [ "$status" -eq 0 ] && [ "$got" = "$2" ] && return
    fi
    echo "XSCREENSAVER_WINDOW='$1': got '$got' (exit $status), expected '$2'"
    failures=$((failures + 1))
}

check "" "/s|"
check 123 "/p|123|"
check 00012 "/p|12|"
check 4294967295 "/p|4294967295|"
check 0x1a "/p|26|"
check 0X00400001 "/p|4194305|"
check 0xffffffff "/p|4294967295|"
for bad in 4294967296 0x123456789 0x "12;rm -rf x" '$(id)' ' 12' '12 ' -5 1e3 0x1g "12
13"; do
    check "$bad" error
done
if [ "$(env -u XSCREENSAVER_WINDOW "$dir/zephyls-xscreensaver")" != "/s|" ]; then
    echo "unset variable: expected /s"
    failures=$((failures + 1))
fi
exit $((failures > 0))
