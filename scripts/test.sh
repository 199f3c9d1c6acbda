#!/usr/bin/env bash
# Builds everything and runs every test: the Linux build, the same suite under ASan + UBSan,
# and the Windows cross-build with its smoke test under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh test
jobs=$(nproc)

echo "== format"
bash scripts/check-format.sh

for preset in linux asan; do
    echo "== build ($preset)"
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" -j "$jobs"
    echo "== test ($preset)"
    ctest --preset "$preset" -j "$jobs"
done

if [ -x scripts/windows-smoke.sh ]; then
    echo "== windows"
    bash scripts/windows-smoke.sh
fi
