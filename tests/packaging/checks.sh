# What the packaging tests share, sourced at their start: a temporary folder `tmp` that goes when
# the test ends, and `fail`, which prints one failed check and counts it in `failures`.
# shellcheck shell=bash
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
