# shellcheck shell=bash
# The setup program and the portable .zip beside it, under Wine. The setup is tested by what it
# leaves: each row of one table runs a command line or goes through the pages as a user would,
# and the prefix after it (every registry value, the folders and files of drive C, where the Start
# Menu's shortcuts live too, and the shortcuts on the user's desktop) is compared with the prefix
# before it. Needs $build, $scr, $windres, $objdump, $work, $here, $source, a prefix, and
# from saver.sh $key (the settings key), $dialog_title and click_cancel.

# shellcheck source=wizard.sh
. "$here/wizard.sh"

drive_c="$WINEPREFIX/drive_c"
installed="$drive_c/windows/system32/zephyls.scr"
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
setup_title="Zephyls $version Setup"
uninstall_title="Zephyls $version Uninstall"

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
# The built saver, with no debug sections, and the read-me with the line ends of Windows.
unpacked="$work/portable"
mkdir -p "$unpacked"
same "portable: the .zip holds the saver and its read-me, with no folder" \
    "README.txt zephyls.scr" "$(cmake -E tar tf "$portable" | sort | paste -sd ' ')"
(cd "$unpacked" && cmake -E tar xf "$portable")
check "portable: its zephyls.scr is the built one, byte for byte" \
    cmp -s "$scr" "$unpacked/zephyls.scr"
same "portable: its zephyls.scr has no debug sections" "" \
    "$("$objdump" -h "$unpacked/zephyls.scr" | awk '$2 ~ /^\.debug/ { print $2 }')"
check "portable: its README.txt is the read-me with CRLF line ends" \
    cmp -s <(sed 's/$/\r/' "$source/packaging/windows/README.txt") "$unpacked/README.txt"

# --- the prefix as one list of lines ----------------------------------------------------------
# What a file holds, by its MD5: the files the rows put there by hand, the shipped saver, and
# the uninstaller once the first install has written it.
declare -A content_names
content_names[$(md5sum <"$scr" | cut -c1-32)]=saver
uninstaller_size=""
learn_uninstaller() {
    local file=$1
    [ -z "$uninstaller_size" ] && [ -f "$file" ] || return 0
    content_names[$(md5sum <"$file" | cut -c1-32)]=uninstaller
    uninstaller_size=$(stat -c %s "$file")
}

# reg_lines FILE HIVE: a registry file of the prefix as "HIVE\key" lines, one per key and each
# of its parents, and "HIVE\key "name"=data" lines, one per value, with continuation lines joined
# and doubled backslashes made single. Left out: what Wine itself changes as it runs (the display
# driver's date, the fonts it finds on the Linux system) and the uninstaller's copy of itself in
# the Temp folder, which Windows deletes at the next start.
reg_lines() {
    awk -v hive="$2" '
        /\\$/ && !/^\[/ { sub(/\\$/, ""); held = held $0; next }
        { line = held $0; held = "" }
        line ~ /^\[/ {
            key = line; sub(/^\[/, "", key); sub(/\][ 0-9]*$/, "", key); gsub(/\\\\/, "\\", key)
            skip = key ~ /(^Software\\Wine\\Fonts|\\Fonts)$/
            if (skip) next
            for (path = key; path != ""; path = (sub(/\\?[^\\]*$/, "", path) ? path : ""))
                print hive "\\" path
            next
        }
        skip || line ~ /^(#|;|WINE REGISTRY)/ || line == "" { next }
        line ~ /^"(DriverDateData|PendingFileRenameOperations)"=/ { next }
        { gsub(/\\\\/, "\\", line); sub(/^ +/, "", line); print hive "\\" key " " line }' "$1"
}
# reg_data KEY NAME: the text of a string value under HKLM or HKCU, or nothing, read from the
# prefix's registry files once the server has saved them.
reg_data() {
    timeout 120 wineserver -w
    local hive=${1%%\\*} file=user.reg
    [ "$hive" = HKLM ] && file=system.reg
    reg_lines "$WINEPREFIX/$file" "$hive" | awk -v prefix="$1 \"$2\"=\"" '
        index($0, prefix) == 1 {
            text = substr($0, length(prefix) + 1); sub(/"$/, "", text); gsub(/\\"/, "\"", text)
            print text
        }'
}
current_saver() {
    reg_data "$desktop_key" SCRNSAVE.EXE
}
# file_lines: "dir PATH" and "file PATH [what it holds]" for drive C outside the Temp folders. A
# file's sum is made again only when its size or time changed since the last listing.
file_lines() {
    (
        cd "$drive_c" || exit
        find . -name Temp -prune -o -type d ! -name . -printf 'dir %P\n'
        find . -name Temp -prune -o -type f -printf '%P\t%s\t%T@\n' >"$work/files"
        touch "$work/sums"
        awk -F '\t' 'FILENAME ~ /sums$/ { known[$1 FS $2 FS $3]; next }
            !(($1 FS $2 FS $3) in known) { print $1 }' "$work/sums" "$work/files" |
            tr '\n' '\0' | xargs -0 -r md5sum | sed -E 's/^([0-9a-f]{32})  /\1\t/' >"$work/new-sums"
        for sum in "${!content_names[@]}"; do printf '%s\t%s\n' "$sum" "${content_names[$sum]}"; done \
            >"$work/names"
        awk -F '\t' -v OFS='\t' '
            FILENAME ~ /names$/ { name[$1] = $2; next }
            FILENAME ~ /new-sums$/ { fresh[$2] = $1; next }
            FILENAME ~ /sums$/ { old[$1 FS $2 FS $3] = $4; next }
            {
                id = $1 FS $2 FS $3
                sum = (id in old) ? old[id] : fresh[$1]
                print id, sum > sums
                print "file " $1 " [" ((sum in name) ? name[sum] : sum) "]"
            }' sums="$work/sums.next" "$work/names" "$work/new-sums" "$work/sums" "$work/files"
        mv "$work/sums.next" "$work/sums"
    )
}
# state FILE: the prefix once every Wine process has ended and the server has saved the registry
# (the uninstaller hands over to a copy of itself, so this is also the wait for that copy): the
# registry, drive C, and "desktop NAME" for each shortcut on a desktop that is a folder of the
# Linux user's.
state() {
    timeout 120 wineserver -w || return 1
    {
        reg_lines "$WINEPREFIX/system.reg" HKLM
        reg_lines "$WINEPREFIX/user.reg" HKCU
        reg_lines "$WINEPREFIX/userdef.reg" 'HKU\.Default'
        file_lines
        for desktop in "$drive_c"/users/*/Desktop; do
            [ -L "$desktop" ] && find -L "$desktop/" -maxdepth 1 -iname '*.lnk' -printf 'desktop %f\n'
        done
    } | LC_ALL=C sort -u >"$1"
}

# --- what the rows do -------------------------------------------------------------------------
# put PATH NAME: a file of drive C that holds NAME, known by that name in the listing.
put() {
    mkdir -p "$(dirname "$drive_c/$1")"
    printf '%s\r\n' "$2" >"$drive_c/$1"
    content_names[$(md5sum <"$drive_c/$1" | cut -c1-32)]=$2
}
remove() {
    rm -rf "${drive_c:?}/$1"
}
# registry: imports the REGEDIT4 lines on standard input.
registry() {
    { echo REGEDIT4 && cat; } >"$work/import.reg"
    local path="Z:$work/import.reg"
    wine regedit /S "${path//\//\\}" >/dev/null 2>&1
}
desktop_reg='[HKEY_CURRENT_USER\Control Panel\Desktop]'
other_saver_chosen() {
    put windows/system32/other.scr 'another screen saver'
    registry <<EOF
$desktop_reg
"SCRNSAVE.EXE"="C:\\\\windows\\\\system32\\\\other.scr"
"ScreenSaveActive"="0"
EOF
}
# What the earlier release's setup left: its saver, its uninstaller and its entry (no
# InstallLocation), with Zephyls the current saver.
older_version() {
    put windows/system32/zephyls.scr 'an older saver'
    put 'Program Files/Zephyls/uninstall.exe' 'an older uninstaller'
    local dir='C:\\Program Files\\Zephyls\\uninstall.exe'
    registry <<EOF
[HKEY_LOCAL_MACHINE\Software\Microsoft\Windows\CurrentVersion\Uninstall\Zephyls]
"DisplayName"="Zephyls screen saver"
"DisplayVersion"="0.9"
"Publisher"="Nimbrel"
"DisplayIcon"="C:\\\\windows\\\\system32\\\\zephyls.scr,0"
"UninstallString"="\\"$dir\\""
"QuietUninstallString"="\\"$dir\\" /S"
"URLInfoAbout"="https://www.nimbrel.org/zephyls/"
"NoModify"=dword:00000001
"NoRepair"=dword:00000001
"EstimatedSize"=dword:00000001
$desktop_reg
"SCRNSAVE.EXE"="C:\\\\windows\\\\system32\\\\zephyls.scr"
"ScreenSaveActive"="1"
EOF
}
# The user's settings: the saver's own key with one value.
user_settings() {
    local key_name="HKEY_CURRENT_USER\\${key#HKCU\\}"
    registry <<EOF
[-$key_name]
[$key_name]
"NUM_ZEPHYLS"=dword:00000021
EOF
}

run_setup() {
    timeout 120 wine "$setup" "$@" >/dev/null 2>&1
}
# Runs the entry's QuietUninstallString as the installed apps would; it returns at once.
run_uninstall() {
    local quiet uninstaller
    quiet=$(reg_data "$uninstall_key" QuietUninstallString)
    uninstaller=${quiet#\"}
    uninstaller=${uninstaller%%\"*}
    [ -n "$uninstaller" ] || return 1
    # shellcheck disable=SC2086 # the arguments after the quoted path are split as Windows would
    timeout 60 wine "$uninstaller" ${quiet#\""$uninstaller"\"} >/dev/null 2>&1
}
# page_texts TITLE: the controls of that wizard window, as window_texts prints them.
page_texts() {
    timeout 30 wine "$window_texts" "$1" 2>/dev/null | tr -d '\r'
}
# pages_setup ticked|unticked [texts]: Welcome, Options (the second item as named), Install,
# Finish. With "texts", reads the Finish page as the user sees it.
pages_setup() {
    wine "$setup" >/dev/null 2>&1 &
    local pid=$!
    wizard_up "$setup_title" && wizard_key Return || return 1
    if [ "$1" = unticked ]; then wizard_click "${wizard_second_box[@]}" || return 1; fi
    wizard_key Return && wizard_key Return || return 1
    if [ "${2:-}" = texts ]; then
        local texts
        texts=$(page_texts "$setup_title")
        same "pages: the setup's title" "title: [$setup_title]" "$(head -n 1 <<<"$texts")"
        check "pages: the Finish page names the saver as the Screen Saver Settings list it" \
            grep -qF 'list Zephyls as "3D OpenGL Screen Saver"' <<<"$texts"
    fi
    wizard_close || return 1
    wait_exit "$pid" 30
}
# pages_uninstall ticked|unticked [texts]: the uninstaller from the entry's UninstallString, its
# page with the second item as named, then Uninstall and Close. With "texts", reads its page.
pages_uninstall() {
    local uninstaller
    uninstaller=$(reg_data "$uninstall_key" UninstallString)
    uninstaller=${uninstaller#\"}
    timeout 60 wine "${uninstaller%\"}" >/dev/null 2>&1
    wizard_up "$uninstall_title" || return 1
    if [ "$1" = ticked ]; then wizard_click "${wizard_second_box[@]}" || return 1; fi
    if [ "${2:-}" = texts ]; then
        local texts
        texts=$(page_texts "$uninstall_title")
        same "pages: the uninstaller's title" "title: [$uninstall_title]" "$(head -n 1 <<<"$texts")"
        same "pages: the uninstaller's page says nothing of space" "" \
            "$(grep -i 'space' <<<"$texts")"
    fi
    wizard_key Return && wizard_close
}
# The installed saver, started as the display settings start it: the current saver's path, with
# /c for its settings.
installed_saver_runs() {
    local saver_path pid
    saver_path=$(current_saver)
    wine "$saver_path" /c >/dev/null 2>&1 &
    pid=$!
    if wait_until 30 window_exists "$dialog_title"; then
        pass "installed: the current saver's /c shows \"$dialog_title\""
        sleep 0.5
        click_cancel
        ends_with "installed: the current saver's dialog ends with exit code 1" 1 "$pid" 20
    else
        fail "installed: the current saver's /c shows \"$dialog_title\" ($saver_path)"
        wait_exit "$pid" 1
    fi
}

# --- the table --------------------------------------------------------------------------------
# A row: "== what it shows", then "prepare:" (commands run before the prefix is read, not part of
# the comparison), "run:" (the row's action), "exit:" (its exit code, 0 if not given), and one
# "+ LINE" or "- LINE" per line the action adds to or removes from the prefix's listing; a row
# with none changes nothing. "@entry FOLDER" stands for the uninstall entry of an install into
# that folder, each of its lines; {desktop}, {previous} (the record of the saver chosen before),
# {settings} and {entry} for those keys, {version} for the version and {size} for the entry's
# EstimatedSize.
setup_table=$(
    cat <<'EOF'
== /S finding a zephyls.scr that no install put into the system folder: it stops
prepare: user_settings; other_saver_chosen; put windows/system32/zephyls.scr 'a saver copied by hand'
run: run_setup /S
exit: 2
== /S with another saver chosen: Zephyls is the current saver, the other one on record
prepare: remove windows/system32/zephyls.scr
run: run_setup /S
+ dir Program Files/Zephyls
+ file Program Files/Zephyls/uninstall.exe [uninstaller]
+ file windows/system32/zephyls.scr [saver]
+ @entry C:\Program Files\Zephyls
- {desktop} "SCRNSAVE.EXE"="C:\windows\system32\other.scr"
+ {desktop} "SCRNSAVE.EXE"="C:\windows\system32\zephyls.scr"
- {desktop} "ScreenSaveActive"="0"
+ {desktop} "ScreenSaveActive"="1"
+ {previous}
+ {previous} "SCRNSAVE.EXE"="C:\windows\system32\other.scr"
+ {previous} "ScreenSaveActive"="0"
== /S again: nothing changes, the saver chosen first stays on record
prepare: installed_saver_runs
run: run_setup /S
== a silent uninstall: all of it goes, the saver chosen before comes back, the settings stay
run: run_uninstall
- dir Program Files/Zephyls
- file Program Files/Zephyls/uninstall.exe [uninstaller]
- file windows/system32/zephyls.scr [saver]
- @entry C:\Program Files\Zephyls
- {desktop} "SCRNSAVE.EXE"="C:\windows\system32\zephyls.scr"
+ {desktop} "SCRNSAVE.EXE"="C:\windows\system32\other.scr"
- {desktop} "ScreenSaveActive"="1"
+ {desktop} "ScreenSaveActive"="0"
- {previous}
- {previous} "SCRNSAVE.EXE"="C:\windows\system32\other.scr"
- {previous} "ScreenSaveActive"="0"
== /S over the older version: its files replaced, its entry brought up to date
prepare: older_version
run: run_setup /S
- file Program Files/Zephyls/uninstall.exe [an older uninstaller]
+ file Program Files/Zephyls/uninstall.exe [uninstaller]
- file windows/system32/zephyls.scr [an older saver]
+ file windows/system32/zephyls.scr [saver]
- {entry} "DisplayVersion"="0.9"
+ {entry} "DisplayVersion"="{version}"
- {entry} "EstimatedSize"=dword:00000001
+ {entry} "EstimatedSize"={size}
+ {entry} "InstallLocation"="C:\Program Files\Zephyls"
== a silent uninstall with no saver on record: Zephyls is no longer the current saver
run: run_uninstall
- dir Program Files/Zephyls
- file Program Files/Zephyls/uninstall.exe [uninstaller]
- file windows/system32/zephyls.scr [saver]
- @entry C:\Program Files\Zephyls
- {desktop} "SCRNSAVE.EXE"="C:\windows\system32\zephyls.scr"
== /D= a folder with another program's uninstall.exe: it stops
prepare: put Other/uninstall.exe 'the uninstaller of another program'; put Other/other.exe 'another program'
run: run_setup /S '/D=C:\Other'
exit: 2
== /D= another program's folder with no uninstall.exe: the uninstaller goes beside its files
prepare: remove Other/uninstall.exe
run: run_setup /S '/D=C:\Other'
+ file Other/uninstall.exe [uninstaller]
+ file windows/system32/zephyls.scr [saver]
+ @entry C:\Other
+ {desktop} "SCRNSAVE.EXE"="C:\windows\system32\zephyls.scr"
+ {previous}
+ {previous} "SCRNSAVE.EXE"=""
+ {previous} "ScreenSaveActive"="1"
== /S with no /D= over that install: it stays where it is
run: run_setup /S
== a silent uninstall: only what the install put there goes, the other program's folder stays
run: run_uninstall
- file Other/uninstall.exe [uninstaller]
- file windows/system32/zephyls.scr [saver]
- @entry C:\Other
- {desktop} "SCRNSAVE.EXE"="C:\windows\system32\zephyls.scr"
- {previous}
- {previous} "SCRNSAVE.EXE"=""
- {previous} "ScreenSaveActive"="1"
== /S /D= another folder over an install into C:\Other: the uninstaller moves, the other program stays
prepare: run_setup /S '/D=C:\Other'
run: run_setup /S '/D=C:\Zephyls'
- file Other/uninstall.exe [uninstaller]
+ dir Zephyls
+ file Zephyls/uninstall.exe [uninstaller]
- @entry C:\Other
+ @entry C:\Zephyls
== a silent uninstall: the uninstaller's folder goes too, as it is left empty
run: run_uninstall
- dir Zephyls
- file Zephyls/uninstall.exe [uninstaller]
- file windows/system32/zephyls.scr [saver]
- @entry C:\Zephyls
- {desktop} "SCRNSAVE.EXE"="C:\windows\system32\zephyls.scr"
- {previous}
- {previous} "SCRNSAVE.EXE"=""
- {previous} "ScreenSaveActive"="1"
== the pages with "Use Zephyls as my screen saver" unticked: the current saver stays
prepare: remove Other; other_saver_chosen
run: pages_setup unticked texts
+ dir Program Files/Zephyls
+ file Program Files/Zephyls/uninstall.exe [uninstaller]
+ file windows/system32/zephyls.scr [saver]
+ @entry C:\Program Files\Zephyls
== the uninstaller's page with "Remove my Zephyls settings" ticked: the settings go too
run: pages_uninstall ticked texts
- dir Program Files/Zephyls
- file Program Files/Zephyls/uninstall.exe [uninstaller]
- file windows/system32/zephyls.scr [saver]
- @entry C:\Program Files\Zephyls
- HKCU\Software\Nimbrel
- HKCU\Software\Nimbrel\ScreenSavers
- {settings}
- {settings} "NUM_ZEPHYLS"=dword:00000021
== the pages as they come: Zephyls is the current saver, the other one on record
run: pages_setup ticked
+ dir Program Files/Zephyls
+ file Program Files/Zephyls/uninstall.exe [uninstaller]
+ file windows/system32/zephyls.scr [saver]
+ @entry C:\Program Files\Zephyls
- {desktop} "SCRNSAVE.EXE"="C:\windows\system32\other.scr"
+ {desktop} "SCRNSAVE.EXE"="C:\windows\system32\zephyls.scr"
- {desktop} "ScreenSaveActive"="0"
+ {desktop} "ScreenSaveActive"="1"
+ HKCU\Software\Nimbrel
+ {previous}
+ {previous} "SCRNSAVE.EXE"="C:\windows\system32\other.scr"
+ {previous} "ScreenSaveActive"="0"
== the uninstaller's page as it comes: the saver chosen before comes back, no key is left
run: pages_uninstall unticked
- dir Program Files/Zephyls
- file Program Files/Zephyls/uninstall.exe [uninstaller]
- file windows/system32/zephyls.scr [saver]
- @entry C:\Program Files\Zephyls
- {desktop} "SCRNSAVE.EXE"="C:\windows\system32\zephyls.scr"
+ {desktop} "SCRNSAVE.EXE"="C:\windows\system32\other.scr"
- {desktop} "ScreenSaveActive"="1"
+ {desktop} "ScreenSaveActive"="0"
- HKCU\Software\Nimbrel
- {previous}
- {previous} "SCRNSAVE.EXE"="C:\windows\system32\other.scr"
- {previous} "ScreenSaveActive"="0"
EOF
)

# expand LINE: a row's line with its names put in, "@entry FOLDER" as every line of the entry.
expand() {
    local sign=${1%% *} line=${1#? }
    local size
    size=$(printf 'dword:%08x' $((($(stat -c %s "$scr") + ${uninstaller_size:-0} + 1023) / 1024)))
    line=${line//\{desktop\}/$desktop_key}
    line=${line//\{previous\}/'HKCU\Software\Nimbrel\Zephyls Setup'}
    line=${line//\{settings\}/$key}
    line=${line//\{entry\}/$uninstall_key}
    line=${line//\{version\}/$version}
    line=${line//\{size\}/$size}
    if [ "${line%% *}" != @entry ]; then
        echo "$sign $line"
        return
    fi
    local folder=${line#@entry }
    while IFS= read -r value; do
        echo "$sign $uninstall_key${value:+ $value}"
    done <<EOF

"DisplayIcon"="C:\\windows\\system32\\zephyls.scr,0"
"DisplayName"="Zephyls screen saver"
"DisplayVersion"="$version"
"EstimatedSize"=$size
"InstallLocation"="$folder"
"NoModify"=dword:00000001
"NoRepair"=dword:00000001
"Publisher"="Nimbrel"
"QuietUninstallString"="\\"$folder\\uninstall.exe\\" /S"
"URLInfoAbout"="https://www.nimbrel.org/zephyls/"
"UninstallString"="\\"$folder\\uninstall.exe\\""
EOF
}

# run_row: runs the row read last and compares the prefix after it with the prefix before it and
# the row's changes.
run_row() {
    [ -n "$row" ] || return 0
    eval "$prepare"
    if ! state "$work/before"; then
        fail "$row: the prefix settles before it"
        return
    fi
    local code=0
    eval "$action" || code=$?
    if ! timeout 120 wineserver -w; then
        fail "$row: every process of it ends"
        return
    fi
    learn_uninstaller "$drive_c/Program Files/Zephyls/uninstall.exe"
    state "$work/after"
    local change removed="$work/removed" added="$work/added"
    : >"$removed"
    : >"$added"
    for change in "${changes[@]}"; do
        expand "$change"
    done | while IFS= read -r change; do
        case $change in
            '- '*) echo "${change#- }" >>"$removed" ;;
            '+ '*) echo "${change#+ }" >>"$added" ;;
        esac
    done
    # Every line the row removes was there; the rest is the listing before, less the removed lines,
    # with the added ones.
    LC_ALL=C sort -u "$added" -o "$added"
    {
        LC_ALL=C grep -vxFf "$removed" "$work/before"
        cat "$added"
    } | LC_ALL=C sort -u >"$work/expected"
    local missing
    missing=$(LC_ALL=C grep -vxFf "$work/before" "$removed")
    if [ "$code" = "$exit_code" ] && cmp -s "$work/expected" "$work/after" && [ -z "$missing" ]
    then
        pass "$row"
    else
        fail "$row"
        [ "$code" = "$exit_code" ] || echo "  exit code $code, not $exit_code"
        [ -n "$missing" ] && sed 's/^/  listed as removed but not there before: /' <<<"$missing"
        LC_ALL=C diff "$work/expected" "$work/after" | sed -n 's/^</  expected, missing:/p; s/^>/  there, unexpected:/p'
    fi
}

window_texts="$work/window_texts.exe"
if ! build_program "$window_texts" "$here/window_texts.cpp" -municode; then
    fail "installer: window_texts builds"
fi
row=""
while IFS= read -r line; do
    case $line in
        '== '*)
            run_row
            row=${line#== } prepare="" action="" exit_code=0 changes=()
            ;;
        'prepare: '*) prepare=${line#prepare: } ;;
        'run: '*) action=${line#run: } ;;
        'exit: '*) exit_code=${line#exit: } ;;
        [+-]' '*) changes+=("$line") ;;
    esac
done <<<"$setup_table"
run_row

# --- the current saver at uninstall time: which names are this saver's ------------------------
# Each case: what SCRNSAVE.EXE holds when the uninstaller runs, what it holds afterwards, and
# whether the user deleted the installed saver by hand before. A name of this saver brings back
# the one chosen before the install (the other saver, as the table leaves it, until a case keeps
# another name); any other name stays.
other_saver='C:\windows\system32\other.scr'
saver_cases=(
    "C:\\WINDOWS\\SYSTEM32\\ZEPHYLS.SCR|$other_saver|"
    "C:\\windows\\system32\\..\\system32\\zephyls.scr|$other_saver|"
    "C:\\windows\\system32\\zephyls.scr|$other_saver|deleted"
    "C:\\windows\\system32\\another.scr|C:\\windows\\system32\\another.scr|"
    'C:\windows\zephyls.scr|C:\windows\zephyls.scr|'
)
for case in "${saver_cases[@]}"; do
    IFS='|' read -r before after deleted <<<"$case"
    name="uninstall with SCRNSAVE.EXE $before${deleted:+ and the saver $deleted}"
    if ! run_setup /S; then
        fail "$name: the install before it"
        continue
    fi
    wine reg add "$desktop_key" /v SCRNSAVE.EXE /d "$before" /f >/dev/null 2>&1
    [ -n "$deleted" ] && rm -f "$installed"
    run_uninstall
    same "$name: it holds \"$after\" afterwards" "$after" "$(current_saver)"
done
