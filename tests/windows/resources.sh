# shellcheck shell=bash
# The resources of zephyls.scr as the outside world reads them: dumped back from the executable
# with windres and compared. Needs $scr, $windres and $here (this folder).

dump="$work/resources.rc"
if ! "$windres" -i "$scr" -O rc >"$dump" 2>"$work/windres.err"; then
    fail "resources: windres cannot read the executable's resources"
    sed 's/^/  /' "$work/windres.err"
    return 0
fi

# windres names the language once and again only where it changes: one line means all share it.
same "resources: every resource is English (United States)" "LANGUAGE 9, 1" \
    "$(grep '^LANGUAGE' "$dump" | sort -u | tr '\n' ' ' | sed 's/ $//')"

# The two dialog templates, each from its header line to its END, with the link texts replaced
# by what they must be.
dialogs=$(awk '/^[0-9]+ DIALOG/ { on = 1 } on { print } on && /^END/ { on = 0 }' "$dump" |
    sed -E 's/CONTROL "mailto:[^"]+", 1019,/CONTROL "<mailto link>", 1019,/;
            s/CONTROL "https?:\/\/[^"]+", 1020,/CONTROL "<web link>", 1020,/')
expected=$(grep -v '^//' "$here/expected_dialogs.rc")
if [ "$dialogs" = "$expected" ]; then
    pass "resources: dialogs 2003 and 109 with their styles and controls"
else
    fail "resources: dialogs 2003 and 109 with their styles and controls"
    diff <(echo "$expected") <(echo "$dialogs") | sed 's/^/  /'
fi

check "resources: string 1 is \"3D OpenGL Screen Saver\"" \
    grep -qx '  1, "3D OpenGL Screen Saver"' "$dump"
check "resources: icon 108 is a group icon" grep -q '^108 14 /\* RT_GROUP_ICON \*/' "$dump"

version=$(awk '/^[0-9]+ VERSIONINFO/ { on = 1 } on { print }' "$dump")
value() { echo "$version" | sed -nE "s/^ *VALUE \"$1\", \"(.*)\"$/\1/p"; }
same "resources: version FileDescription" "OpenGL 3D Screen Saver" "$(value FileDescription)"
same "resources: version FileVersion" "0.01" "$(value FileVersion)"
same "resources: version ProductVersion" "1.0" "$(value ProductVersion)"
same "resources: version string table and its translation" \
    'BLOCK "040904E4" / VALUE "Translation", 0x409, 1252' \
    "$(echo "$version" | grep -oE 'BLOCK "[0-9A-Fa-f]{8}"' | tr '\n' ' ')/ $(
        echo "$version" | grep -oE 'VALUE "Translation".*' | tr -s ' ')"

# The application manifest (id 1, type 24), as Windows reads it when it creates the process:
# windres prints it as quoted lines with doubled quotes.
manifest=$(awk '/^1 24 / { on = 1; next } on && /^BEGIN/ { next } on && /^END/ { exit } on' "$dump" |
    sed -E 's/^ *"//; s/"$//; s/\\n$//; s/""/"/g')
manifest_xpath() { echo "$manifest" | xmllint --xpath "$1" - 2>/dev/null; }
check "resources: manifest 1 is well-formed XML" \
    eval '[ -n "$manifest" ] && echo "$manifest" | xmllint --noout - 2>/dev/null'
same "resources: manifest asks for per-monitor DPI awareness v2, then v1" "PerMonitorV2, PerMonitor" \
    "$(manifest_xpath 'string(//*[local-name()="dpiAwareness"])')"
same "resources: manifest has the older per-monitor DPI flag" "true/pm" \
    "$(manifest_xpath 'string(//*[local-name()="dpiAware"])')"
same "resources: manifest depends on common controls 6" "6.0.0.0" \
    "$(manifest_xpath 'string(//*[local-name()="dependentAssembly"]/*[local-name()="assemblyIdentity"][@name="Microsoft.Windows.Common-Controls"]/@version)')"
# Windows 7, 8, 8.1, and 10 and 11.
for os in 35138b9a-5d96-4fbd-8e2d-a2440225f93a 4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38 \
    1f676c76-80e1-4239-95bb-83d0f6d0da78 8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a; do
    same "resources: manifest lists supported OS {$os}" 1 \
        "$(manifest_xpath "count(//*[local-name()=\"supportedOS\"][@Id=\"{$os}\"])")"
done
