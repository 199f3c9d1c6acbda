# shellcheck shell=bash
# The two executables as Windows loads them: linked statically, so they import from system DLLs
# only, and the saver is a GUI program (no console window opens with it). Needs $objdump, $scr
# and $trace_exe.

system_dlls='^(ADVAPI32|COMCTL32|GDI32|GLU32|KERNEL32|msvcrt|OPENGL32|SHELL32|USER32)\.dll$'
for exe in "$scr" "$trace_exe"; do
    [ -f "$exe" ] || continue
    name=$(basename "$exe")
    others=$("$objdump" -p "$exe" | sed -n 's/^\tDLL Name: //p' | grep -Eiv "$system_dlls" |
        tr '\n' ' ')
    same "$name imports from system DLLs only" "" "$others"
done
[ -f "$scr" ] && same "zephyls.scr is a Windows GUI program" "2" \
    "$("$objdump" -p "$scr" | awk '$1 == "Subsystem" { print $2 + 0 }')"
