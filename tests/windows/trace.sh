# shellcheck shell=bash
# zephyls-trace.exe under Wine against the Linux zephyls-trace: the scene's arithmetic is the same
# on both platforms, so for the same arguments the output must be the same, line for line.
# Windows writes text with CRLF line ends; they are compared as plain line ends.
# Needs $trace_exe and $linux_trace.

trace_cases=(
    ""
    "--ticks 200"
    "--seed 7 --density 1 --stars all"
    "--seed 4294967295 --density 30000 --stars all --ticks 3"
    "--seed 31337 --zephyls 500 --chasers 500 --ticks 20"
    "--seed 2 --zephyls 1 --chasers 1 --ticks 5000"
    "--view-mode 1 --ticks 300 --seed 123"
    "--view-mode 2 --ticks 1200 --seed 99 --zephyls 40 --chasers 3"
    "--zephyls 0"
)

for args in "${trace_cases[@]}"; do
    # shellcheck disable=SC2086 # the arguments are split on blanks on purpose
    "$linux_trace" $args >"$work/trace-linux.out" 2>"$work/trace-linux.err"
    linux_code=$?
    # shellcheck disable=SC2086
    timeout 120 wine "$trace_exe" $args >"$work/trace-wine.out" 2>"$work/trace-wine.err"
    wine_code=$?
    tr -d '\r' <"$work/trace-wine.out" >"$work/trace-wine.txt"
    tr -d '\r' <"$work/trace-wine.err" | grep '^zephyls-trace' >"$work/trace-wine-err.txt"
    name="trace: ${args:-no arguments} ($(wc -l <"$work/trace-linux.out") lines)"
    if [ "$linux_code" != "$wine_code" ]; then
        fail "$name"
        echo "  exit code: Linux $linux_code, Wine $wine_code"
    elif ! cmp -s "$work/trace-linux.out" "$work/trace-wine.txt"; then
        fail "$name"
        diff "$work/trace-linux.out" "$work/trace-wine.txt" | head -n 6 | sed 's/^/  /'
    elif ! cmp -s "$work/trace-linux.err" "$work/trace-wine-err.txt"; then
        fail "$name"
        echo "  standard error differs"
    else
        pass "$name"
    fi
done

# The golden traces hold what the Linux build printed when they were made: zephyls-trace.exe must
# print them too, so a change that moves both builds alike still fails here.
golden="$source/tests/golden"
while IFS= read -r line; do
    gname=${line%%: *}
    # shellcheck disable=SC2086 # the arguments are split on blanks on purpose
    timeout 120 wine "$trace_exe" ${line#*: } </dev/null 2>/dev/null | tr -d '\r' >"$work/golden-wine.txt"
    if cmp -s "$golden/data/$gname.trace" "$work/golden-wine.txt"; then
        pass "golden trace under Wine: $gname"
    else
        fail "golden trace under Wine: $gname"
        diff "$golden/data/$gname.trace" "$work/golden-wine.txt" | head -n 6 | sed 's/^/  /'
    fi
done < <(grep -E '^[a-z0-9-]+: ' "$golden/cases.txt")
