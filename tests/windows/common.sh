# shellcheck shell=bash
# Helpers of the Wine smoke test: results, waiting, the private X server and the Wine prefix.
# Sourced by smoke.sh; every check file uses these.

passed=0
failed=0
skipped=0

pass() {
    echo "PASS $*"
    passed=$((passed + 1))
}
fail() {
    echo "FAIL $*"
    failed=$((failed + 1))
}
skip() {
    echo "SKIP $*"
    skipped=$((skipped + 1))
}

# check NAME COMMAND...: PASS when the command succeeds, FAIL otherwise.
check() {
    local name=$1
    shift
    if "$@"; then pass "$name"; else fail "$name"; fi
}

# same NAME EXPECTED ACTUAL: PASS when both texts are equal, else FAIL with both shown.
same() {
    if [ "$2" = "$3" ]; then
        pass "$1"
    else
        fail "$1"
        echo "  expected: $2"
        echo "  actual:   $3"
    fi
}

# wait_until SECONDS COMMAND...: polls the command every 0.1 s until it succeeds or time runs out.
wait_until() {
    local deadline=$((SECONDS + $1))
    shift
    until "$@"; do
        [ $SECONDS -ge "$deadline" ] && return 1
        sleep 0.1
    done
}

# The id of the first X window whose name is exactly $1, or nothing.
window_named() {
    xdotool search --name "^$1\$" 2>/dev/null | head -n 1
}
window_exists() {
    [ -n "$(window_named "$1")" ]
}

# wait_exit PID SECONDS: the process's exit code, or 124 after killing it when time runs out.
wait_exit() {
    local pid=$1 deadline=$((SECONDS + $2))
    while kill -0 "$pid" 2>/dev/null; do
        if [ $SECONDS -ge "$deadline" ]; then
            kill "$pid" 2>/dev/null
            wait "$pid" 2>/dev/null
            return 124
        fi
        sleep 0.1
    done
    local code=0
    wait "$pid" || code=$?
    return $code
}

# ends_with NAME CODE PID SECONDS: PASS when the process ends within the time with that exit code.
ends_with() {
    wait_exit "$3" "$4"
    local code=$?
    [ $code -eq 124 ] && code="still running after $4 s"
    same "$1" "$2" "$code"
}

# Starts a private Xvfb on a display it picks itself, writing the number once it accepts
# connections; exports DISPLAY and sets xvfb_pid.
start_xvfb() {
    local number_file="$work/xvfb-display"
    Xvfb -displayfd 3 -noreset -nolisten tcp -screen 0 1280x720x24 3>"$number_file" \
        >/dev/null 2>&1 &
    xvfb_pid=$!
    wait_until 10 test -s "$number_file" || return 1
    export DISPLAY=":$(head -n 1 "$number_file")"
}

# Makes a fresh Wine prefix under $1 and exports WINEPREFIX. With no window manager the X11
# driver must not leave the windows to one (Managed=N); a crash must not open winedbg's dialog.
make_prefix() {
    export WINEPREFIX="$1/prefix" WINEDEBUG=-all
    wineboot -i >/dev/null 2>&1
    wineserver -w
    wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
    wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f \
        >/dev/null 2>&1
}

# build_program OUT SOURCE... [-lLIB...]: builds a small test program with the cross compiler
# ($cxx) and the project's warnings, linked statically; prints the compiler's output on failure.
build_program() {
    local out=$1
    shift
    "$cxx" -std=c++20 -O2 -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Werror -I"$source" \
        -static -static-libgcc -static-libstdc++ "$@" -o "$out" >"$out.log" 2>&1 && return 0
    sed 's/^/  /' "$out.log"
    return 1
}

# Counts the red pixels and the grey ones bright enough to be stars in a PNG: "red grey".
count_scene_pixels() {
    convert "$1" -format '%c' histogram:info: | awk '{
        gsub(/[(),:]/, " ")
        n = $1; r = $2; g = $3; b = $4
        if (r >= 100 && g * 3 <= r && b * 3 <= r) red += n
        if (r == g && g == b && r >= 32) grey += n
    } END { print red + 0, grey + 0 }'
}
