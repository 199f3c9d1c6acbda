#!/usr/bin/env bash
# The installed man page as man renders it: its sections in order, an entry for every switch of
# the saver and every variable it reads, the pages it refers to, and each exit status it states
# the same as the installed programs give.
# Usage: man_page_test.sh BUILD_DIR
set -uo pipefail
build=$1
# shellcheck source=checks.sh
. "$(dirname "$0")/checks.sh"

cmake --install "$build" --prefix "$tmp/prefix" >/dev/null || fail "cmake --install"
saver="$tmp/prefix/bin/zephyls"
hack="$tmp/prefix/libexec/xscreensaver/zephyls"
MANWIDTH=80 man -l "$tmp/prefix/share/man/man6/zephyls.6.gz" >"$tmp/man.txt" 2>/dev/null ||
    fail "man cannot render the page"

# The headings, as man sets them: flush left, in capitals.
sections=$(grep -E '^[A-Z][A-Z ]+$' "$tmp/man.txt" | paste -sd '|')
[ "$sections" = "NAME|SYNOPSIS|DESCRIPTION|XSCREENSAVER|WAYLAND|ENVIRONMENT|FILES|SEE ALSO" ] ||
    fail "the sections are $sections"

# The text of one section (the page's footer left out), its lines joined, hyphenated words whole
# again.
section() {
    awk -v name="$1" '/^[A-Z][A-Z ]+$/ || /ZEPHYLS\(6\)$/ { inside = $0 == name; next }
        inside { sub(/^ +/, ""); if (sub(/‐$/, "")) printf "%s", $0; else printf "%s ", $0 }' \
        "$tmp/man.txt" | tr -s ' '
}
# The entries of a section: the tags that man sets at the first indent, before the text.
entries() {
    awk -v name="$1" '/^[A-Z][A-Z ]+$/ { inside = $0 == name; next }
        inside && /^       [^ ]/ && !/^        / { sub(/^       /, ""); print }' "$tmp/man.txt"
}

# The saver's switches and the hack's options each have an entry of their own, with the argument
# each takes.
description=$(entries DESCRIPTION)
for entry in "/s" "/p window" "/c[:window]" "-root" "-window-id id" "-window" "-defaults" "-fps" \
    "-mode chase|rotate|snapshot" "-zephyls n" "-chasers n" "-density n" "-help, -h"; do
    grep -qE -- "^$(sed 's/[][|.]/\\&/g' <<<"$entry")( |$)" <<<"$description" ||
        fail "DESCRIPTION has no entry \"$entry\""
done
synopsis=$(section SYNOPSIS)
for form in "zephyls [/s | /p window | /c[:window]]" "[-mode chase|rotate|snapshot]" \
    "-help | -h"; do
    [[ "$synopsis" == *"$form"* ]] || fail "SYNOPSIS lacks \"$form\": $synopsis"
done

# The variables the saver reads, each with the values it takes where it has a set of them.
environment=$(entries ENVIRONMENT)
for variable in ZEPHYLS_DISPLAY "WAYLAND_DISPLAY, DISPLAY"; do
    grep -qx -- "$variable" <<<"$environment" || fail "ENVIRONMENT has no entry $variable"
done
[[ "$(section ENVIRONMENT)" == *"wayland or x11 makes zephyls run on that display"* ]] ||
    fail "ENVIRONMENT does not give the values of ZEPHYLS_DISPLAY: $(section ENVIRONMENT)"
files=$(entries FILES)
for file in '$XDG_CONFIG_HOME/zephyls/user.reg' "$tmp/prefix/share/xscreensaver/config/zephyls.xml"; do
    grep -qxF -- "$file" <<<"$files" || fail "FILES has no entry $file"
done
[[ "$(section FILES)" == *"~/.config/zephyls/user.reg when XDG_CONFIG_HOME is unset, empty or relative"* ]] ||
    fail "FILES does not say where the settings go without XDG_CONFIG_HOME: $(section FILES)"
for step in "link the settings page where xscreensaver-settings(1) looks for it" \
    "Then choose Zephyls in xscreensaver-settings(1)"; do
    [[ "$(section XSCREENSAVER)" == *"$step"* ]] || fail "XSCREENSAVER lacks the step: $step"
done
# The window ids the hack takes, in the words of its own help.
ids=$("$hack" -help | sed -nE 's/^  -window-id ID +draw in the window ID (\(.*\))$/\1/p')
[ -n "$ids" ] && [[ "$(section DESCRIPTION)" == *"-window-id id Draw in the window with this id $ids."* ]] ||
    fail "the page's -window-id does not take the ids the hack's help gives: $ids"
[ "$(section 'SEE ALSO' | sed 's/ $//')" = "swayidle(1), xscreensaver(1), xscreensaver-settings(1)" ] ||
    fail "SEE ALSO: $(section 'SEE ALSO')"

# Each exit status the page states, against the status the installed program ends with: the
# page's sentence (a pattern with (N) where it gives the status), and the command.
text=$(for s in DESCRIPTION WAYLAND; do section "$s"; done)
while IFS='|' read -r claim command; do
    stated=$(grep -oE -- "$claim" <<<"$text" | head -1 | grep -oE 'status [0-9]+' | head -1)
    if [ -z "$stated" ]; then
        fail "the page does not say: $claim"
        continue
    fi
    env -u DISPLAY -u WAYLAND_DISPLAY -u XSCREENSAVER_WINDOW XDG_RUNTIME_DIR="$tmp" \
        bash -c "$command" >/dev/null 2>&1
    got=$?
    [ "$stated" = "status $got" ] || fail "the page says $stated where \"$command\" exits $got"
done <<EOF_CLAIMS
A switch that cannot run prints one line on standard error, saying what was wrong and giving the usage, and exits with status [0-9]+|"$saver" /x
exits with status [0-9]+: an unknown one|"$saver" -root
with no X display it prints one line and exits with status [0-9]+|"$saver" /s
Print the usage and what each option means on standard output, and exit with status [0-9]+|"$hack" -help
An unknown option or a value out of range prints a usage line on standard error and exits with status [0-9]+|"$hack" -zephyls 0
without an X display, or with a window id that names no window, it prints one line saying so and exits with status [0-9]+|"$hack" -root
EOF_CLAIMS

[ "$failures" -eq 0 ] && echo "man page: all checks passed"
exit $((failures > 0))
