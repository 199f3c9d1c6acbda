#!/usr/bin/env bash
# Builds everything and runs every test: the Linux build, the same suite under ASan + UBSan,
# and the Windows cross-build with its smoke test under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh test
jobs=$(nproc)

echo "== format"
bash scripts/check-format.sh

echo "== rooms"
bash scripts/check-rooms.sh

for preset in linux asan; do
    echo "== build ($preset)"
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" -j "$jobs"
    echo "== test ($preset)"
    # A test that hangs fails after two minutes instead of holding up the run.
    ctest --preset "$preset" -j "$jobs" --timeout 120
done

echo "== trace (linux and asan agree)"
trace_args=(--seed 12345 --ticks 2000 --zephyls 200 --chasers 300 --density 3 --stars all)
cmp <(build/linux/tools/zephyls-trace "${trace_args[@]}") \
    <(build/asan/tools/zephyls-trace "${trace_args[@]}")

if [ -x scripts/windows-smoke.sh ]; then
    echo "== windows"
    bash scripts/windows-smoke.sh
fi
