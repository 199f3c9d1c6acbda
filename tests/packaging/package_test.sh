#!/usr/bin/env bash
# The install and the Debian package: every file at its path and nothing else, dependencies taken
# from the binaries, a package that lintian passes without an error or a warning; and the installed
# files as their readers take them: the theme entry as a desktop's screensaver list reads it, the
# man page as man, whatis and apropos do, and the settings page as xscreensaver-settings does,
# every value it can pass run through the installed hack.
# Usage: package_test.sh BUILD_DIR
set -uo pipefail
build=$1
# shellcheck source=checks.sh
. "$(dirname "$0")/checks.sh"

expected="bin/zephyls
lib/zephyls/modules/zephyls-gtk.so
lib/zephyls/modules/zephyls-pango.so
libexec/xscreensaver/zephyls
libexec/xsecurelock/saver_zephyls
share/applications/screensavers/zephyls.desktop
share/applications/zephyls-settings.desktop
share/doc/zephyls/changelog.gz
share/doc/zephyls/copyright
share/icons/hicolor/32x32/apps/zephyls.png
share/man/man6/zephyls.6.gz
share/xscreensaver/config/zephyls.xml"

# A prefix of one's own, and a staged install into DESTDIR for another prefix.
cmake --install "$build" --prefix "$tmp/prefix" >/dev/null || fail "cmake --install"
got=$(cd "$tmp/prefix" && find . -type f -o -type l | sed 's|^\./||' | sort)
[ "$got" = "$expected" ] || fail "installed files:"$'\n'"$got"
DESTDIR="$tmp/stage" cmake --install "$build" --prefix /opt/zephyls >/dev/null || fail "DESTDIR"
grep -qx 'Exec=/opt/zephyls/libexec/xscreensaver/zephyls -root' \
    "$tmp/stage/opt/zephyls/share/applications/screensavers/zephyls.desktop" ||
    fail "theme entry does not name the hack at its installed path"
staged_page=$(zcat "$tmp/stage/opt/zephyls/share/man/man6/zephyls.6.gz")
grep -qx '.B /opt/zephyls/libexec/xscreensaver/zephyls' <<<"$staged_page" &&
    grep -qx '.I /opt/zephyls/share/xscreensaver/config/zephyls.xml' <<<"$staged_page" ||
    fail "man page does not name the hack and its settings page at their installed paths"
# Installs into other prefixes at the same time (as tests make them) each name their own paths.
for i in 1 2 3 4 5 6; do
    cmake --install "$build" --prefix "$tmp/at-once-$i" >/dev/null 2>&1 &
done
wait
for i in 1 2 3 4 5 6; do
    grep -qx "Exec=$tmp/at-once-$i/libexec/xscreensaver/zephyls -root" \
        "$tmp/at-once-$i/share/applications/screensavers/zephyls.desktop" &&
        gzip -dc "$tmp/at-once-$i/share/man/man6/zephyls.6.gz" |
        grep -qx ".B $tmp/at-once-$i/libexec/xscreensaver/zephyls" ||
        fail "an install at the same time as others got another prefix's files ($i)"
done
for exe in bin/zephyls libexec/xscreensaver/zephyls libexec/xsecurelock/saver_zephyls; do
    [ -x "$tmp/prefix/$exe" ] || fail "$exe is not executable"
done
# The xsecurelock module finds the hack beside it: a bad window id reaches the hack's own check.
# So it does through a link in another folder, as xsecurelock's own folder may hold.
mkdir "$tmp/link"
ln -s "$tmp/prefix/libexec/xsecurelock/saver_zephyls" "$tmp/link/saver_zephyls"
for module in "$tmp/prefix/libexec/xsecurelock/saver_zephyls" "$tmp/link/saver_zephyls"; do
    out=$(XSCREENSAVER_WINDOW=bad "$module" 2>&1)
    [ $? -eq 1 ] && [[ "$out" == *"XSCREENSAVER_WINDOW is not a window id"* ]] ||
        fail "$module did not run the hack: $out"
done

# The package: the same files under /usr, its dependencies from the binaries.
if cpack --config "$build/CPackConfig.cmake" -G DEB -B "$tmp/pkg" >"$tmp/cpack.log" 2>&1; then
    deb=$(ls "$tmp"/pkg/zephyls_*.deb)
    got=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sed 's|^\./usr/||' | sort)
    [ "$got" = "$expected" ] || fail "package files:"$'\n'"$got"
    depends=$(dpkg-deb -f "$deb" Depends)
    for lib in libc6 libx11-6 libgtk-3-0 libstdc++6 libwayland-client0 libwayland-egl1 libxkbcommon0; do
        [[ "$depends" == *"$lib"* ]] || fail "Depends lacks $lib: $depends"
    done
    [ "$(dpkg-deb -f "$deb" Recommends)" = xdg-utils ] || fail "Recommends is not xdg-utils"
    # A system installed without recommended packages draws too: what the dependencies pull in,
    # taken as apt takes them, holds the packages of the files that GL is loaded from at run time,
    # Mesa's EGL vendor and its software driver, the last resort of every machine.
    closure=$(tr ',' '\n' <<<"$depends" | sed -E 's/\|.*//; s/\(.*\)//; s/ //g' | grep . |
        xargs apt-cache depends --recurse --no-recommends --no-suggests --no-conflicts \
            --no-breaks --no-replaces --no-enhances 2>/dev/null | grep -E '^[a-z0-9]' | sort -u)
    for file in /usr/share/glvnd/egl_vendor.d/50_mesa.json \
        "/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/dri/swrast_dri.so"; do
        owner=$(dpkg -S "$file" 2>/dev/null | cut -d: -f1)
        [ -n "$owner" ] && grep -qx "$owner" <<<"$closure" ||
            fail "the package's dependencies do not pull in ${owner:-the owner of $file}: $depends"
    done
    # Errors and warnings only: lintian's notice about running as root goes to standard error.
    report=$(lintian --fail-on error,warning "$deb" 2>/dev/null) && [ -z "$report" ] ||
        fail "lintian:"$'\n'"$report"
else
    fail "cpack: $(tail -5 "$tmp/cpack.log")"
fi

# Compressed as gzip -9n does it: no name, no time, maximum compression, made on Unix.
for gz in share/man/man6/zephyls.6.gz share/doc/zephyls/changelog.gz; do
    header=$(head -c 10 "$tmp/prefix/$gz" | od -An -tx1 | tr -d ' \n')
    [ "$header" = 1f8b0800000000000203 ] || fail "$gz is not compressed with gzip -9n: $header"
done
page="$tmp/prefix/share/man/man6/zephyls.6.gz"
warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >"$tmp/man.txt")
[ -z "$warnings" ] || fail "man page warnings: $warnings"
grep -q 'window-id' "$tmp/man.txt" && grep -q '/c\[:window\]' "$tmp/man.txt" ||
    fail "man page lacks one of the two forms of the command"
# The header that whatis and apropos index: .TH names the page and its section as installed, and
# the NAME section gives the command and a description.
read -r th_macro th_name th_section _ < <(zcat "$page")
[ "$th_macro $th_name $th_section" = ".TH ZEPHYLS 6" ] ||
    fail "man page header: $(zcat "$page" | head -1)"
cp -r "$tmp/prefix/share/man" "$tmp/man-index"
mandb -q "$tmp/man-index" >/dev/null 2>&1 || fail "mandb cannot index the man page"
what=$(whatis -l -M "$tmp/man-index" zephyls 2>&1)
[[ "$what" =~ ^zephyls\ \(6\)\ +-\ an\ OpenGL\ screen\ saver ]] || fail "whatis: $what"
apropos -M "$tmp/man-index" 'screen saver' 2>&1 | grep -q '^zephyls (6)' || fail "apropos finds no page"

# The man page against the hack's usage line: an entry for every option it names, and the range
# it gives for a number in that entry.
usage=$(env -u DISPLAY "$tmp/prefix/libexec/xscreensaver/zephyls" -no-such-option 2>&1 | tail -1)
for option in $(grep -oE '\[-[a-z-]+|\| -[a-z-]+' <<<"$usage" | grep -oE -- '-[a-z-]+' | sort -u); do
    grep -qE -- "^ +$option( |,|$)" "$tmp/man.txt" || fail "man page: no entry for $option"
done
while read -r option low high; do
    grep -A1 -E -- "^ +$option( |$)" "$tmp/man.txt" | grep -q "$low to $high" ||
        fail "man page: $option is not given as $low to $high"
done < <(grep -oE '\[-[a-z-]+ [0-9]+-[0-9]+\]' <<<"$usage" | tr -d '[]' | tr '-' ' ' |
    awk '{print "-" $1, $2, $3}')

# Runs the installed hack without a display: it ends with 255 once it has taken its options, and
# with 1 and a reason when it refuses one.
hack="$tmp/prefix/libexec/xscreensaver/zephyls"
hack_accepts() {
    local what=$1 out
    shift
    out=$(env -u DISPLAY -u XSCREENSAVER_WINDOW "$hack" "$@" 2>&1)
    [ $? -eq 255 ] || fail "the hack refuses $what: $out"
}

# The theme entry as a screensaver list reads it: the keys it shows and runs, the program that
# TryExec names installed and the same as Exec's, whose arguments the hack takes.
entry="$tmp/prefix/share/applications/screensavers/zephyls.desktop"
problems=$(desktop-file-validate "$entry" 2>&1 | grep -v ': hint: ')
[ -z "$problems" ] || fail "desktop-file-validate: $problems"
entry_key() {
    awk -v key="$1" '/^\[/ { group = $0; next }
        group == "[Desktop Entry]" && index($0, key "=") == 1 { print substr($0, length(key) + 2); exit }' "$entry"
}
[ "$(grep -v '^#' "$entry" | grep -m1 .)" = "[Desktop Entry]" ] || fail "theme entry: first group"
[ "$(entry_key Type)" = Application ] || fail "theme entry: Type=$(entry_key Type)"
[ -n "$(entry_key Name)" ] && [ -n "$(entry_key Comment)" ] || fail "theme entry: Name or Comment"
[[ ";$(entry_key Categories)" == *";Screensaver;"* ]] ||
    fail "theme entry: Categories=$(entry_key Categories)"
try_exec=$(entry_key TryExec)
read -r -a exec_words <<<"$(entry_key Exec)"
[ -x "$try_exec" ] && [ "${exec_words[0]}" = "$try_exec" ] ||
    fail "theme entry: TryExec=$try_exec, Exec=$(entry_key Exec)"
hack_accepts "the theme entry's Exec" "${exec_words[@]:1}"

# The settings menu's entry as a desktop's menu reads it: valid, and shown in the settings menu
# ("Preferences") of the XDG menu that LXDE's panel and jgmenu read, under its name, with the
# installed saver's /c as its command.
settings_entry="$tmp/prefix/share/applications/zephyls-settings.desktop"
problems=$(desktop-file-validate "$settings_entry" 2>&1 | grep -v ': hint: ')
[ -z "$problems" ] || fail "desktop-file-validate: $problems"
listed=$(XDG_DATA_DIRS="$tmp/prefix/share:/usr/share" XDG_CONFIG_DIRS=/etc/xdg /usr/bin/python3 -c '
import sys, xdg.Menu
def walk(menu, path):
    for e in menu.getEntries():
        if isinstance(e, xdg.Menu.Menu):
            walk(e, path + [e.getName()])
        elif isinstance(e, xdg.Menu.MenuEntry) and "zephyls" in e.DesktopFileID:
            d = e.DesktopEntry
            print("/".join(path) + "|" + e.DesktopFileID + "|" + d.getName() + "|" + d.getExec())
walk(xdg.Menu.parse("/etc/xdg/menus/lxde-applications.menu"), [])' 2>&1)
[ "$listed" = "Preferences|zephyls-settings.desktop|Zephyls Settings|$tmp/prefix/bin/zephyls /c" ] ||
    fail "the menu lists: $listed"
# Its icon and the theme entry's, as a menu or a screensaver list looks one up by name in the
# hicolor theme of the same prefix.
for with_icon in "$settings_entry" "$entry"; do
    icon=$(grep -m1 '^Icon=' "$with_icon" | cut -d= -f2-)
    compgen -G "$tmp/prefix/share/icons/hicolor/*/apps/$icon.png" >/dev/null ||
        fail "the icon \"$icon\" of $(basename "$with_icon") is not installed"
done

# The settings page as xscreensaver-settings reads it: found by the hack's name, listed under the
# theme entry's name, and every value of every control (each number of a slider or spin button,
# each option of a select, both states of a boolean) taken by the hack after the command's own
# arguments. One run per control: the hack takes a repeated option, the last one counting.
settings_page="$tmp/prefix/share/xscreensaver/config/zephyls.xml"
xmllint --noout "$settings_page" || fail "xmllint"
xpath() { xmllint --xpath "$1" "$settings_page"; }
duplicates=$(xmllint --xpath '//@id' "$settings_page" | tr ' ' '\n' | grep . | sort | uniq -d)
[ -z "$duplicates" ] || fail "the settings page repeats the ids $duplicates"
[ "$(xpath 'string(/screensaver/@name)')" = "$(basename "$hack")" ] ||
    fail "the settings page's name is not the hack's"
[ "$(xpath 'string(/screensaver/@_label)')" = "$(entry_key Name)" ] ||
    fail "the settings page's label is not the theme entry's name"
read -r -a command_words <<<"$(xpath 'string(//command/@arg)')"
controls=$(xpath 'count(//*[@arg or @arg-set or @arg-unset][not(self::command)])')
[ "$controls" -gt 0 ] || fail "the settings page has no controls"
for ((i = 1; i <= controls; i++)); do
    control="(//*[@arg or @arg-set or @arg-unset][not(self::command)])[$i]"
    kind=$(xpath "name($control)")
    id=$(xpath "string($control/@id | $control/../@id)")
    case $kind in
    number)
        arg=$(xpath "string($control/@arg)")
        [[ "$arg" == -*" %" ]] || fail "$id passes \"$arg\", not an option with its value"
        low=$(xpath "string($control/@low)")
        high=$(xpath "string($control/@high)")
        if ! [[ "$low" =~ ^-?[0-9]+$ && "$high" =~ ^-?[0-9]+$ ]]; then
            fail "$id: this test passes whole numbers only, not $low to $high"
            continue
        fi
        mapfile -t words < <(seq "$low" "$high" | awk -v arg="$arg" '{
            text = arg; gsub("%", $1, text); n = split(text, w, " ")
            for (j = 1; j <= n; j++) print w[j] }')
        hack_accepts "$id from $low to $high" "${command_words[@]}" "${words[@]}"
        ;;
    option | boolean)
        for attribute in arg-set arg-unset; do
            set_text=$(xpath "string($control/@$attribute)")
            read -r -a words <<<"$set_text"
            [ -z "$set_text" ] || hack_accepts "$id: $set_text" "${command_words[@]}" "${words[@]}"
        done
        ;;
    *)
        fail "the settings page has a $kind control ($id), which this test does not know"
        ;;
    esac
done

# A setting left alone passes nothing, so the stored one stays: each select has one option that
# sets no option, and each number's default lies in its range, where the page starts it.
selects=$(xpath 'count(//select)')
for ((i = 1; i <= selects; i++)); do
    id=$(xpath "string((//select)[$i]/@id)")
    plain=$(xpath "count((//select)[$i]/option[not(@arg-set)])")
    [ "$plain" -eq 1 ] || fail "select $id has $plain options that pass nothing, not one"
done
numbers=$(xpath 'count(//number)')
for ((i = 1; i <= numbers; i++)); do
    read -r id low high default <<<"$(xpath "concat((//number)[$i]/@id, ' ', (//number)[$i]/@low, ' ', \
        (//number)[$i]/@high, ' ', (//number)[$i]/@default)")"
    [ "$low" -le "$default" ] && [ "$default" -le "$high" ] ||
        fail "$id: default $default is outside $low to $high"
done

# The page shows what the hack draws. XScreenSaver passes only values that differ from a
# control's default, so the page's command asks for the hack's defaults, and each control starts
# at the default that the hack's help gives: the option of a select that passes nothing, and each
# number's default.
[[ " ${command_words[*]} " == *" -defaults "* ]] ||
    fail "the page's command does not ask the hack for its defaults: ${command_words[*]}"
read -r d_mode d_zephyls d_chasers d_density < <(hack_defaults "$hack")
[ -n "$d_density" ] || fail "the hack's help names no defaults"
[ "$(xpath "string(//select[@id='mode']/option[not(@arg-set)]/@id)")" = "$d_mode" ] ||
    fail "the page's camera does not start at the hack's $d_mode"
for number in zephyls:$d_zephyls chasers:$d_chasers; do
    default=$(xpath "string(//number[@id='${number%%:*}']/@default)")
    [ "$default" = "${number#*:}" ] ||
        fail "the page's ${number%%:*} start at $default, the hack's default is ${number#*:}"
done

# Each star spacing that the page offers names the spacing it passes (the hack's default for the
# one that passes nothing) and the stars that spacing makes, as zephyls-trace counts them, to
# three figures.
densities=$(xpath "count(//select[@id='density']/option)")
for ((i = 1; i <= densities; i++)); do
    option="(//select[@id='density']/option)[$i]"
    label=$(xpath "string($option/@_label)")
    read -r _ spacing <<<"$(xpath "string($option/@arg-set)")"
    spacing=${spacing:-$d_density}
    stars=$("$build/tools/zephyls-trace" --density "$spacing" | sed -n 's/^stars //p')
    shown=$(stars_shown "$build" "$spacing")
    [ "$label" = "Star spacing $spacing ($shown stars)" ] ||
        fail "density option '$label' passes $spacing, which makes $stars stars"
done

echo "$failures failed"
exit $((failures > 0))
