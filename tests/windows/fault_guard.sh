# shellcheck shell=bash
# The fault guard under Wine: a small program built from the guard's own source provokes real
# access violations and answers UnhandledExceptionFilter through a top-level filter.
# Needs $cxx, $source (the tree's top), $here and $work.

probe="$work/fault_probe.exe"
if ! build_program "$probe" "$source/host/fault_guard_win32.cpp" "$here/fault_probe.cpp" \
    -luser32; then
    fail "fault guard: the probe program builds"
    return 0
fi

# run_probe CASE: the probe's output line and its exit code, as "output / exit N".
run_probe() {
    local out code
    out=$(timeout 30 wine "$probe" "$1" 2>/dev/null)
    code=$?
    out=$(echo "$out" | tr -d '\r' | grep '^result=')
    echo "${out:-no result} / exit $code"
}

same "fault guard: a mode without a fault returns its own result" \
    "result=7 running-off=0 filter=0 / exit 0" "$(run_probe none)"
same "fault guard: EXCEPTION_EXECUTE_HANDLER turns the saver off and returns -1" \
    "result=-1 running-off=1 filter=1 / exit 0" "$(run_probe execute)"
same "fault guard: a fault in a window procedure unwinds through the dispatch to the guard" \
    "result=-1 running-off=1 filter=1 / exit 0" "$(run_probe window)"
same "fault guard: EXCEPTION_CONTINUE_EXECUTION retries the faulting instruction" \
    "result=42 running-off=0 filter=1 / exit 0" "$(run_probe continue)"
# The fault reaches the system's last handler, which reports it and ends the process; the probe
# never gets past the guard. (Wine's exit code for such a process varies between 0 and the
# fault's low byte, so only the report is looked at.)
search_out=$(timeout 30 wine "$probe" search 2>/dev/null | tr -d '\r')
same "fault guard: EXCEPTION_CONTINUE_SEARCH hands the fault to the system" \
    "no result / the system reports the fault" \
    "$(echo "$search_out" | grep -q '^result=' && echo "returned" || echo "no result") / $(
        echo "$search_out" | grep -q 'Unhandled exception: page fault' &&
            echo "the system reports the fault" || echo "no report")"
