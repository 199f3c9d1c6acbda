#!/usr/bin/env bash
# Compares zephyls-trace with the golden traces in data/, byte for byte.
#
#   golden.sh TRACE NAME        runs case NAME of cases.txt and compares it with data/NAME.trace
#   golden.sh --update TRACE    rewrites every data/*.trace from TRACE (a deliberate change only)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

# Prints the arguments of case $1, or fails when there is no such case.
case_args() {
    local line
    line=$(grep -m 1 "^$1: " "$here/cases.txt") || {
        echo "golden: no case '$1' in cases.txt" >&2
        return 1
    }
    echo "${line#*: }"
}

if [ "${1:-}" = "--update" ]; then
    trace=$2
    grep -E '^[a-z0-9-]+: ' "$here/cases.txt" | while IFS= read -r line; do
        name=${line%%: *}
        # shellcheck disable=SC2086 # the arguments are split on blanks on purpose
        "$trace" ${line#*: } >"$here/data/$name.trace"
        echo "wrote data/$name.trace ($(wc -l <"$here/data/$name.trace") lines)"
    done
    exit 0
fi

trace=$1
name=$2
args=$(case_args "$name")
expected="$here/data/$name.trace"
actual=$(mktemp)
trap 'rm -f "$actual"' EXIT
# shellcheck disable=SC2086
"$trace" $args >"$actual"
if ! cmp -s "$expected" "$actual"; then
    echo "golden trace '$name' differs: zephyls-trace $args"
    diff "$expected" "$actual" | head -n 10 || true
    exit 1
fi
echo "golden trace '$name' matches ($(wc -l <"$actual") lines)"
