# What the packaging tests share, sourced at their start: a temporary folder `tmp` that goes when
# the test ends, `fail`, which prints one failed check and counts it in `failures`, and what the
# hack and zephyls-trace say that the settings page must show.
# shellcheck shell=bash
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# The defaults that the hack's help names for -defaults: camera, zephyls, chasers, star spacing.
# Usage: read -r mode zephyls chasers density < <(hack_defaults HACK)
hack_defaults() {
    "$1" -help | tr -s ' \n' '  ' | sed -nE \
        's/.* -defaults settings not given are the defaults \(([a-z]+), ([0-9]+) zephyls, ([0-9]+) chasers, spacing ([0-9]+)\).*/\1 \2 \3 \4/p'
}

# The stars a spacing makes, as zephyls-trace counts them, to three figures with thousands
# separated by commas, as the settings page names them. Usage: stars_shown BUILD_DIR SPACING
stars_shown() {
    local stars
    stars=$("$1/tools/zephyls-trace" --density "$2" | sed -n 's/^stars //p')
    awk -v n="$stars" 'BEGIN {
        p = 1; for (m = n; m >= 1000; m /= 10) p *= 10
        s = sprintf("%d", int(n / p + 0.5) * p)
        for (out = ""; length(s) > 3; s = substr(s, 1, length(s) - 3))
            out = "," substr(s, length(s) - 2) out
        print s out }'
}
