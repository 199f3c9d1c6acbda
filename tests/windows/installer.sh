# shellcheck shell=bash
# The setup program and the portable .zip beside it, under Wine: a silent install over an older
# version, the saver started from where it was installed, and silent uninstalls, all looked at
# as Windows sees them: the files in the prefix's 64-bit system folder, the registry through
# `wine reg`. Needs $build, $scr, $windres, $work, $here, a prefix, and from saver.sh $key (the
# settings key), $dialog_title and click_cancel.

# shellcheck source=wizard.sh
. "$here/wizard.sh"

system32="$WINEPREFIX/drive_c/windows/system32"
installed="$system32/zephyls.scr"
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Zephyls'
desktop_key='HKCU\Control Panel\Desktop'

# The version the .scr's version resource names, which the setup program is named for.
version=$("$windres" -i "$scr" -O rc 2>/dev/null |
    sed -nE 's/^ *VALUE "ProductVersion", "(.*)"$/\1/p')
setup="$build/zephyls-$version-setup.exe"
portable="$build/zephyls-$version-portable.zip"
if [ -z "$version" ] || [ ! -f "$setup" ] || [ ! -f "$portable" ]; then
    fail "installer: zephyls-$version-setup.exe and zephyls-$version-portable.zip are built"
    return 0
fi

# --- the setup program's own resources -------------------------------------------------------
# The version block that Explorer shows, and the manifest by which Windows asks for administrator
# rights before the program starts (the uninstaller is made from the same stub).
setup_dump=$("$windres" -i "$setup" -O rc 2>/dev/null)
setup_value() { echo "$setup_dump" | sed -nE "s/^ *VALUE \"$1\", \"(.*)\"$/\1/p"; }
same "setup: its version block, in English (United States)" \
    "040904b0: Zephyls Setup / Zephyls $version / Nimbrel" \
    "$(echo "$setup_dump" | sed -nE 's/^ *BLOCK "([0-9a-fA-F]{8})"$/\1/p'): $(
        setup_value FileDescription) / $(setup_value ProductName) $(
        setup_value ProductVersion) / $(setup_value CompanyName)"
same "setup: its manifest asks for administrator rights" 'level="requireAdministrator"' \
    "$(grep -a -o 'requestedExecutionLevel level="[a-zA-Z]*"' "$setup" | cut -d' ' -f2)"

# --- the portable .zip ------------------------------------------------------------------------
unpacked="$work/portable"
mkdir -p "$unpacked"
same "portable: the .zip holds the saver and its read-me, with no folder" \
    "README.txt zephyls.scr" "$(cmake -E tar tf "$portable" | sort | paste -sd ' ')"
(cd "$unpacked" && cmake -E tar xf "$portable")
check "portable: its zephyls.scr is the built one, byte for byte" \
    cmp -s "$scr" "$unpacked/zephyls.scr"

# key_values KEY: every value of the key as "NAME TYPE DATA" lines, sorted by name; nothing when
# the key is missing. `wine reg query` separates the columns by four blanks.
key_values() {
    wine reg query "$1" 2>/dev/null | tr -d '\r' |
        awk -F '    ' '/^    [^ ]/ && NF >= 4 { print $2, $3, $4 }' | sort
}
# reg_data KEY NAME: the data of one value, or nothing.
reg_data() {
    key_values "$1" | awk -v name="$2" '$1 == name { sub(/^[^ ]+ [^ ]+ /, ""); print }'
}
key_exists() {
    wine reg query "$1" >/dev/null 2>&1
}
current_saver() {
    reg_data "$desktop_key" SCRNSAVE.EXE
}

install_silently() {
    timeout 120 wine "$setup" /S >/dev/null 2>&1
}
# The path at the start of the entry's value $1, in quotes there.
quoted_path() {
    local path
    path=$(reg_data "$uninstall_key" "$1")
    path=${path#\"}
    echo "${path%%\"*}"
}
entry_gone() {
    wait_until 60 eval '! key_exists "$uninstall_key"'
}
# Runs the entry's QuietUninstallString as the installed apps would. The uninstaller hands over
# to a copy of itself and returns at once; the entry goes last, so the wait is for the entry.
uninstall_silently() {
    local quiet uninstaller
    quiet=$(reg_data "$uninstall_key" QuietUninstallString)
    uninstaller=$(quoted_path QuietUninstallString)
    [ -n "$uninstaller" ] || return 1
    # shellcheck disable=SC2086 # the arguments after the quoted path are split as Windows would
    timeout 60 wine "$uninstaller" ${quiet#\""$uninstaller"\"} >/dev/null 2>&1
    entry_gone
}

# --- a silent install over an older version ---------------------------------------------------
# The older version: other bytes in the saver's place and an entry of its own. The user's settings
# and the current saver are the user's: the install keeps the first and sets the second.
printf 'zephyls.scr of an older version\r\n' >"$installed"
wine reg add "$uninstall_key" /v DisplayVersion /d 0.9 /f >/dev/null 2>&1
wine reg add "$key" /v NUM_ZEPHYLS /t REG_DWORD /d 33 /f >/dev/null 2>&1
wine reg delete "$desktop_key" /v SCRNSAVE.EXE /f >/dev/null 2>&1

install_silently
same "install: /S over an older version exits with 0" 0 "$?"
check "install: the 64-bit system folder holds the built zephyls.scr, byte for byte" \
    cmp -s "$scr" "$installed"
check "install: nothing goes to the 32-bit system folder" \
    test ! -e "$WINEPREFIX/drive_c/windows/syswow64/zephyls.scr"
uninstaller_path="$WINEPREFIX/drive_c/Program Files/Zephyls/uninstall.exe"
check "install: the uninstaller is in its own folder under Program Files" test -f "$uninstaller_path"
size_kib=0
if [ -f "$installed" ] && [ -f "$uninstaller_path" ]; then
    size_kib=$((($(stat -c %s "$installed") + $(stat -c %s "$uninstaller_path") + 1023) / 1024))
fi
expected_entry=$(
    cat <<EOF
DisplayIcon REG_SZ C:\\windows\\system32\\zephyls.scr,0
DisplayName REG_SZ Zephyls screen saver
DisplayVersion REG_SZ $version
EstimatedSize REG_DWORD $(printf '0x%x' "$size_kib")
NoModify REG_DWORD 0x1
NoRepair REG_DWORD 0x1
Publisher REG_SZ Nimbrel
QuietUninstallString REG_SZ "C:\\Program Files\\Zephyls\\uninstall.exe" /S
URLInfoAbout REG_SZ https://www.nimbrel.org/zephyls/
UninstallString REG_SZ "C:\\Program Files\\Zephyls\\uninstall.exe"
EOF
)
entry=$(key_values "$uninstall_key")
if [ "$entry" = "$expected_entry" ]; then
    pass "install: the uninstall entry is complete, in the 64-bit registry"
else
    fail "install: the uninstall entry is complete, in the 64-bit registry"
    diff <(echo "$expected_entry") <(echo "$entry") | sed 's/^/  /'
fi
same "install: Zephyls is the current screen saver, and active" \
    'C:\windows\system32\zephyls.scr / 1' \
    "$(current_saver) / $(reg_data "$desktop_key" ScreenSaveActive)"
same "install: the user's settings are kept" "0x21" "$(reg_data "$key" NUM_ZEPHYLS)"

# --- the installed saver ----------------------------------------------------------------------
# Started as the display settings start it: the current saver's path, with /c for its settings.
saver_path=$(current_saver)
if [ -n "$saver_path" ]; then
    wine "$saver_path" /c >/dev/null 2>&1 &
    installed_pid=$!
    if wait_until 30 window_exists "$dialog_title"; then
        pass "install: the current saver's /c shows \"$dialog_title\""
        sleep 0.5
        click_cancel
        ends_with "install: the installed saver's dialog ends with exit code 1" 1 \
            "$installed_pid" 20
    else
        fail "install: the current saver's /c shows \"$dialog_title\""
        wait_exit "$installed_pid" 1
    fi
else
    fail "install: the current saver's /c shows \"$dialog_title\": no current saver"
fi

# --- a silent uninstall -----------------------------------------------------------------------
check "uninstall: the entry's QuietUninstallString ends, and the entry goes" uninstall_silently
check "uninstall: zephyls.scr leaves the system folder" test ! -e "$installed"
check "uninstall: the uninstaller and its folder go" \
    test ! -e "$WINEPREFIX/drive_c/Program Files/Zephyls"
same "uninstall: Zephyls is no longer the current screen saver" "" "$(current_saver)"
same "uninstall: the user's settings stay" "0x21" "$(reg_data "$key" NUM_ZEPHYLS)"

# --- the current saver at uninstall time: cleared only when it names ours ---------------------
# Each case: what SCRNSAVE.EXE holds when the uninstaller runs, what it holds afterwards, and
# whether the user deleted the installed saver by hand before. The other saver in the system
# folder is a file there, as a saver the user chose would be.
printf 'another screen saver\r\n' >"$system32/other.scr"
saver_cases=(
    'C:\WINDOWS\SYSTEM32\ZEPHYLS.SCR||'
    'C:\windows\system32\..\system32\zephyls.scr||'
    'C:\windows\system32\zephyls.scr||deleted'
    'C:\windows\system32\other.scr|C:\windows\system32\other.scr|'
    'C:\windows\zephyls.scr|C:\windows\zephyls.scr|'
)
for case in "${saver_cases[@]}"; do
    IFS='|' read -r before after deleted <<<"$case"
    name="uninstall with SCRNSAVE.EXE $before${deleted:+ and the saver $deleted}"
    if ! install_silently; then
        fail "$name: the install before it"
        continue
    fi
    wine reg add "$desktop_key" /v SCRNSAVE.EXE /d "$before" /f >/dev/null 2>&1
    [ -n "$deleted" ] && rm -f "$installed"
    uninstall_silently
    same "$name: it holds \"$after\" afterwards" "$after" "$(current_saver)"
done

# --- through the pages: the install's option unticked, the uninstall's ticked -----------------
# A user who keeps another saver unticks "Use Zephyls as my screen saver", and later ticks
# "Remove my Zephyls settings" in the uninstaller.
other_saver='C:\windows\system32\other.scr'
wine reg add "$desktop_key" /v SCRNSAVE.EXE /d "$other_saver" /f >/dev/null 2>&1
wine "$setup" >/dev/null 2>&1 &
setup_pid=$!
if wizard_up "Zephyls $version Setup" && wizard_key Return &&
    wizard_click "${wizard_second_box[@]}" && wizard_key Return && wizard_key Return &&
    wizard_close; then
    pass "pages: welcome, options with the second item unticked, install, finish"
    ends_with "pages: the setup program ends with exit code 0" 0 "$setup_pid" 30
else
    fail "pages: welcome, options with the second item unticked, install, finish"
    wait_exit "$setup_pid" 1
fi
check "pages: the saver is installed" cmp -s "$scr" "$installed"
same "pages: unticked, the current saver stays" "$other_saver" "$(current_saver)"

uninstaller=$(quoted_path UninstallString)
if [ -n "$uninstaller" ]; then
    timeout 60 wine "$uninstaller" >/dev/null 2>&1
    if wizard_up "Zephyls Uninstall" && wizard_click "${wizard_second_box[@]}" &&
        wizard_key Return && wizard_close; then
        pass "pages: the uninstaller's options with the second item ticked, uninstall, close"
    else
        fail "pages: the uninstaller's options with the second item ticked, uninstall, close"
    fi
    check "pages: the uninstall entry goes" entry_gone
else
    fail "pages: the entry names an uninstaller"
fi
same "pages: ticked, the uninstaller removes the user's settings" "" "$(key_values "$key")"
check "pages: and leaves no empty key of the maker behind" \
    eval '! key_exists "HKCU\Software\Nimbrel"'
same "pages: the uninstaller leaves another current saver alone" "$other_saver" "$(current_saver)"
wine reg delete "$desktop_key" /v SCRNSAVE.EXE /f >/dev/null 2>&1
rm -f "$system32/other.scr"
