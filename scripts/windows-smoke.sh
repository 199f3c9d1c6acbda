#!/usr/bin/env bash
# Cross-builds zephyls.scr, zephyls-trace.exe and the setup program with the windows preset, then
# runs the smoke test under Wine, comparing the Windows trace with the Linux one (from
# ZEPHYLS_LINUX_BUILD, by default build/linux, which is built first when it lacks the tool).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh test
jobs=$(nproc)

echo "== windows: cross-build"
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$jobs"
cmake --build --preset windows --target installer

linux_build=${ZEPHYLS_LINUX_BUILD:-build/linux}
if [ ! -f "$linux_build/CMakeCache.txt" ]; then
    cmake -S . -B "$linux_build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$linux_build" --target zephyls-trace -j "$jobs" >/dev/null

echo "== windows: smoke test under Wine"
bash tests/windows/smoke.sh build/windows "$linux_build/tools/zephyls-trace"
