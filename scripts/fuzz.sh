#!/usr/bin/env bash
# Runs a fuzzing campaign against the .reg reader and writer: MINUTES minutes (default 10) on JOBS
# parallel jobs (default 4), from the seed corpus in tests/core/fuzz/corpus/registry. The inputs it
# finds collect in build/fuzz/corpus. A crash, a leak, a hang (10 s on one input) or a broken round-trip
# rule ends that job and leaves the input in build/fuzz/artifacts/, and the script then fails; once
# fixed, copy the input into the seed corpus so that the corpus test keeps it fixed.
# Usage: scripts/fuzz.sh [MINUTES] [JOBS]
set -euo pipefail
cd "$(dirname "$0")/.."
minutes=${1:-10}
jobs=${2:-4}

bash scripts/deps.sh
missing=()
command -v clang++-14 >/dev/null || missing+=(clang-14)
compgen -G "/usr/lib/llvm-14/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a" >/dev/null ||
    missing+=(libclang-rt-14-dev)
if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get -o DPkg::Lock::Timeout=600 update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=600 install -y -qq \
        --no-install-recommends "${missing[@]}" >/dev/null
fi

cmake -S . -B build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang-14 \
    -DCMAKE_CXX_COMPILER=clang++-14 -DZEPHYLS_FUZZ=ON -DZEPHYLS_BENCH=OFF >/dev/null
cmake --build build/fuzz -j "$(nproc)" --target registry_fuzz >/dev/null
mkdir -p build/fuzz/corpus build/fuzz/artifacts

echo "== fuzzing for $minutes min on $jobs jobs"
# Each job is a libFuzzer process with its log in build/fuzz/fuzz-N.log; they share the corpus.
top=$(pwd)
rm -f build/fuzz/fuzz-*.log
(cd build/fuzz && ./tests/core/fuzz/registry_fuzz -jobs="$jobs" -workers="$jobs" \
    -max_total_time=$((minutes * 60)) -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$top/build/fuzz/artifacts/" \
    "$top/build/fuzz/corpus" "$top/tests/core/fuzz/corpus/registry" >/dev/null 2>&1) || true

runs=0
for log in build/fuzz/fuzz-*.log; do
    n=$(grep -oE '^Done [0-9]+ runs' "$log" | grep -oE '[0-9]+' || echo 0)
    runs=$((runs + n))
    grep -E 'ERROR|broken|SUMMARY' "$log" || true
done
findings=$(find build/fuzz/artifacts -type f | wc -l)
echo "== $runs runs; corpus: $(ls build/fuzz/corpus | wc -l) inputs; findings: $findings"
find build/fuzz/artifacts -type f
[ "$findings" -eq 0 ]
