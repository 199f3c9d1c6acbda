#!/usr/bin/env bash
# Plants generated single faults in one room's files, one at a time, and prints those that the
# room's tests do not catch:
#
#     scripts/mutate.sh ROOM [MINUTES]
#
# ROOM is a row of the table below (by its folder or its label); MINUTES (default 10) bounds the
# time spent on faults, after the copy is built and its tests pass unchanged. The room "windows",
# the setup program, has no ctest label: its copy is the Windows cross-build, and its test is the
# smoke test under Wine (about two minutes a fault).
#
# Each fault (an operator swapped, a constant nudged by one, a named constant or flag, a field or a
# registry value changed, a call or line removed, a condition negated; scripts/mutants.py makes
# them) is planted in a copy of the tree under
# build/mutate/LABEL, never in the tree itself, which that copy's own build then compiles, so the
# run leaves the tree and its other builds alone. A fault whose build fails is not viable; one
# that fails a test, or makes one run past the per-test timeout, is killed; the rest survive.
# When there are more faults than the minutes allow, the ones tried are a sample that the seed
# fixes.
#
# Environment: MUTATE_SEED (default 1), MUTATE_TIMEOUT per test in seconds (default 120),
# MUTATE_JOBS for the build and the tests (default 6).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)

# A room: its folder, the label of its tests (tests/CMakeLists.txt) and the files its faults are
# planted in, as git pathspecs. A new room is one line here and its label on its tests.
rooms=(
    "scene               scene      scene/*.cpp scene/*.h"
    "render              render     render/*.cpp render/*.h"
    "config              config     config/*.cpp config/*.h"
    "host                host       host/*.cpp host/*.h"
    "hack                hack       hack/*.cpp hack/*.h"
    "tools               tools      tools/*.cpp tools/*.h"
    "packaging           packaging  packaging/CMakeLists.txt packaging/*.in packaging/*.xml packaging/saver_zephyls"
    "packaging/windows   windows    packaging/windows/*.nsi packaging/windows/*.txt packaging/windows/CMakeLists.txt"
    "platform/core       core       platform/core/*.cpp platform/core/*.h"
    "platform/x11        x11        platform/x11/*.cpp platform/x11/*.h"
    "platform/headless   headless   platform/headless/*.cpp platform/headless/*.h"
    "platform/egl        egl        platform/egl/*.cpp platform/egl/*.h"
    "platform/wayland    wayland    platform/wayland/*.cpp platform/wayland/*.h"
    "platform/select     select     platform/select/*.cpp platform/select/*.h"
    "platform/keys       keys       platform/keys/*.cpp platform/keys/*.h"
    "platform/gtk        gtk        platform/gtk/*.cpp platform/gtk/*.h"
    "platform/pango      pango      platform/pango/*.cpp platform/pango/*.h"
)

usage() {
    echo "usage: scripts/mutate.sh ROOM [MINUTES]" >&2
    echo "rooms: $(for r in "${rooms[@]}"; do printf '%s ' "${r%% *}"; done)" >&2
    exit 2
}
[ $# -ge 1 ] && [ $# -le 2 ] || usage
minutes=${2:-10}
[[ $minutes =~ ^[0-9]+$ ]] || usage
seed=${MUTATE_SEED:-1}
timeout=${MUTATE_TIMEOUT:-120}
jobs=${MUTATE_JOBS:-6}

room="" label="" pathspecs=()
for r in "${rooms[@]}"; do
    read -r -a fields <<<"$r"
    if [ "$1" = "${fields[0]}" ] || [ "$1" = "${fields[1]}" ]; then
        room=${fields[0]} label=${fields[1]} pathspecs=("${fields[@]:2}")
    fi
done
[ -n "$room" ] || usage

work=$top/build/mutate/$label
src=$work/src
bin=$work/build
mkdir -p "$src" "$bin"
exec 9>"$work/lock"
if ! flock -n 9; then
    echo "mutate: another run of room $room holds $work" >&2
    exit 2
fi

# The fault in place, if any, and the copy of the file it replaced: put back on any exit.
planted=""
restore() {
    if [ -n "$planted" ]; then
        cp "$work/original" "$src/$planted"
        planted=""
    fi
}
trap restore EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP

bash "$top/scripts/deps.sh" test

# The copy holds the tree's files as they are now, committed or not. A file is copied only when it
# differs, so that the copy's build stays incremental.
echo "== copy the tree to $src"
mapfile -d '' -t files < <(git -C "$top" ls-files -z --cached --others --exclude-standard)
declare -A wanted=()
for f in "${files[@]}"; do
    [ -f "$top/$f" ] || continue
    wanted[$f]=1
    if ! cmp -s "$top/$f" "$src/$f"; then
        mkdir -p "$(dirname "$src/$f")"
        cp "$top/$f" "$src/$f"
    fi
done
while IFS= read -r -d '' f; do
    [ -n "${wanted[${f#"$src"/}]:-}" ] || rm -f "$f"
done < <(find "$src" -type f -print0)

if [ "$label" = windows ]; then
    preset=windows
    # The smoke test compares the Windows trace with the Linux one: the tree's own Linux build
    # gives that, since no fault of this room changes it.
    linux_trace=$top/build/linux/tools/zephyls-trace
    [ -x "$linux_trace" ] || (cd "$top" && cmake --preset linux >/dev/null &&
        cmake --build --preset linux --target zephyls-trace -j "$jobs" >/dev/null)
    build() {
        cmake --build "$bin" -j "$jobs" >"$work/build.log" 2>&1 &&
            cmake --build "$bin" --target installer >>"$work/build.log" 2>&1
    }
    run_tests() {
        timeout $((timeout * 5)) bash "$src/tests/windows/smoke.sh" "$bin" "$linux_trace" \
            >"$work/test.log" 2>&1
    }
else
    preset=linux
    selection=("-L" "(^|:)$label(:|\$)")
    build_targets=(all)
    build() { cmake --build "$bin" -j "$jobs" --target "${build_targets[@]}" >"$work/build.log" 2>&1; }
    run_tests() {
        ctest --test-dir "$bin" "${selection[@]}" -j "$jobs" --timeout "$timeout" --stop-on-failure \
            >"$work/test.log" 2>&1
    }
fi

echo "== build the copy in $bin"
(cd "$src" && cmake --preset "$preset" -B "$bin" >"$work/configure.log" 2>&1) || {
    cat "$work/configure.log" >&2
    exit 2
}
build || {
    tail -n 30 "$work/build.log" >&2
    exit 2
}
if [ "$label" = windows ]; then
    echo "== the smoke test under Wine, unchanged"
    run_tests || {
        echo "mutate: the smoke test fails before any fault is planted ($work/test.log)" >&2
        exit 2
    }
else
    count=$(ctest --test-dir "$bin" -N "${selection[@]}" | sed -n 's/^Total Tests: //p')
    if [ "${count:-0}" -eq 0 ]; then
        echo "mutate: no test has the label $label" >&2
        exit 2
    fi
    # A fault needs only what the room's tests run rebuilt: each test's program and the built
    # files it is given (which bring what they depend on). A test given the build folder itself,
    # as the packaging test is, needs everything.
    mapfile -t build_targets < <(ctest --test-dir "$bin" --show-only=json-v1 "${selection[@]}" |
        python3 -c '
import json, os, sys
bin, found = sys.argv[1], set()
for test in json.load(sys.stdin)["tests"]:
    for arg in test.get("command", []):
        if os.path.realpath(arg) == os.path.realpath(bin):
            print("all")
            sys.exit()
        if arg.startswith(bin + "/") and os.path.isfile(arg):
            found.add(os.path.basename(arg))
print("\n".join(sorted(found)) or "all")
' "$bin")
    if ! build; then
        build_targets=(all)
    fi
    echo "== $count tests of $room, unchanged; a fault rebuilds ${build_targets[*]}"
    run_tests || {
        echo "mutate: the tests of $room fail before any fault is planted ($work/test.log)" >&2
        exit 2
    }
fi

mapfile -t room_files < <(cd "$src" && git -C "$top" ls-files -- "${pathspecs[@]}")
mapfile -t mutants < <(cd "$src" && python3 "$top/scripts/mutants.py" --seed "$seed" "${room_files[@]}")
deadline=$((SECONDS + minutes * 60))
echo "== ${#mutants[@]} faults in ${#room_files[@]} files of $room; seed $seed, $minutes minutes"

killed=0 survived=0 unviable=0 tried=0 spent=0
survivors=()
for m in "${mutants[@]}"; do
    IFS=$'\t' read -r file line kind mutated <<<"$m"
    # Stop when the next fault would likely end past the deadline.
    if ((tried > 0 && SECONDS + spent / tried > deadline)); then
        break
    fi
    began=$SECONDS
    cp "$src/$file" "$work/original"
    planted=$file
    MUTANT=$mutated awk -v n="$line" 'NR == n { print ENVIRON["MUTANT"]; next } { print }' \
        "$work/original" >"$src/$file"
    if ! build; then
        result="not viable"
        unviable=$((unviable + 1))
    elif run_tests; then
        result="SURVIVED"
        survived=$((survived + 1))
        survivors+=("$file:$line  $kind"$'\n'"    was: $(sed -n "${line}p" "$work/original")"$'\n'"    now: $mutated")
    else
        result="killed"
        killed=$((killed + 1))
    fi
    restore
    tried=$((tried + 1))
    spent=$((spent + SECONDS - began))
    printf '%4d  %-10s  %s:%s  %s\n' "$tried" "$result" "$file" "$line" "$kind"
done

echo
echo "== room $room: planted $tried of ${#mutants[@]}, killed $killed, survived $survived, not viable $unviable"
for s in "${survivors[@]}"; do
    echo "$s"
done
