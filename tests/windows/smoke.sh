#!/usr/bin/env bash
# shellcheck source-path=SCRIPTDIR
# The Windows smoke test: the built zephyls.scr and zephyls-trace.exe, read back and run under
# Wine on a private Xvfb with a fresh prefix, then the setup program and the portable .zip.
# Prints PASS, FAIL or SKIP per check and a closing "N passed, N failed"; exits 1 when a check
# failed.
#
# Usage: smoke.sh <windows build dir> <Linux zephyls-trace>
set -u

here=$(cd "$(dirname "$0")" && pwd)
source=$(cd "$here/../.." && pwd)
build=$(cd "$1" && pwd)
linux_trace=$2
scr="$build/host/zephyls.scr"
trace_exe="$build/tools/zephyls-trace.exe"
cache="$build/CMakeCache.txt"
cxx=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$cache")
windres=$(sed -n 's/^CMAKE_RC_COMPILER:[A-Z]*=//p' "$cache")
objdump=$(sed -n 's/^CMAKE_OBJDUMP:[A-Z]*=//p' "$cache")

# shellcheck source=common.sh
# shellcheck source=common.sh
. "$here/common.sh"

work=$(mktemp -d)
xvfb_pid=""
cleanup() {
    [ -n "${WINEPREFIX:-}" ] && wineserver -k >/dev/null 2>&1
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
    wait 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

for file in "$scr" "$trace_exe"; do
    [ -f "$file" ] || fail "built: $file"
done

echo "-- executables"
# shellcheck source=executables.sh
. "$here/executables.sh"
echo "-- resources"
# shellcheck source=resources.sh
[ -f "$scr" ] && . "$here/resources.sh"

# Windows come up only if the display is there before the prefix's first program runs.
if ! start_xvfb; then
    fail "a private Xvfb starts"
    echo "$passed passed, $failed failed"
    exit 1
fi
make_prefix "$work"

echo "-- fault guard"
# shellcheck source=fault_guard.sh
. "$here/fault_guard.sh"
echo "-- trace"
if [ -x "$linux_trace" ] && [ -f "$trace_exe" ]; then
    # shellcheck source=trace.sh
    . "$here/trace.sh"
else
    fail "trace: both $linux_trace and $trace_exe exist"
fi
echo "-- saver"
# shellcheck source=saver.sh
[ -f "$scr" ] && . "$here/saver.sh"
echo "-- installer"
# shellcheck source=installer.sh
[ -f "$scr" ] && . "$here/installer.sh"

[ "$skipped" -gt 0 ] && echo "$skipped skipped"
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
