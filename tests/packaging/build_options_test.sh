#!/usr/bin/env bash
# A Linux build with ZEPHYLS_TESTS=OFF and ZEPHYLS_BENCH=OFF, as a user builds to install: it
# configures with none of the libraries that only the tests, benchmarks and tools use (CMake is
# told that GoogleTest, Google Benchmark, libpng and giflib cannot be found), and its executables
# are exactly the installed ones.
# Usage: build_options_test.sh SOURCE_DIR
set -uo pipefail
source=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

if ! cmake -S "$source" -B "$tmp/build" -DZEPHYLS_TESTS=OFF -DZEPHYLS_BENCH=OFF \
    -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON \
    -DCMAKE_DISABLE_FIND_PACKAGE_PNG=ON -DCMAKE_DISABLE_FIND_PACKAGE_GIF=ON \
    --graphviz="$tmp/graph.dot" >"$tmp/configure.log" 2>&1; then
    echo "FAIL: configure:"
    tail -20 "$tmp/configure.log"
    exit 1
fi
# The graph's executables, by their target names, and what the install rules install.
executables=$(grep -E '^ *"node[0-9]+" .*shape = (egg|house)' "$tmp/graph.dot" | grep -oE 'label = "[^"]+"' |
    sed 's/label = "//; s/"$//' | sort | tr '\n' ' ')
installed=$(grep -ohE 'file\(INSTALL DESTINATION "[^"]*" TYPE EXECUTABLE[^)]*"[^"]+/[^/"]+"' \
    $(find "$tmp/build" -name cmake_install.cmake) | grep -oE '/[^/"]+"$' | tr -d '/"' |
    sort | tr '\n' ' ')
echo "executables: $executables"
echo "installed: $installed"
failures=0
[ "$executables" = "zephyls zephyls_hack " ] || {
    echo "FAIL: the build makes other executables than the installed ones: $executables"
    failures=1
}
[ "$installed" = "zephyls zephyls " ] || {
    echo "FAIL: the install holds other executables: $installed"
    failures=1
}
echo "$failures failed"
exit $failures
