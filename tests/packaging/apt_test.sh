#!/usr/bin/env bash
# The Debian package as apt sees it, from a file repository of its own: the fields apt shows
# (each against the file of the package that says the same: the changelog for the version and
# the maintainer, the copyright file for the home page), its relations, and an install that apt
# can carry out on this system, simulated.
# Usage: apt_test.sh BUILD_DIR
set -uo pipefail
build=$1
# shellcheck source=checks.sh
. "$(dirname "$0")/checks.sh"

mkdir -p "$tmp/repo" "$tmp/apt/lists/partial" "$tmp/apt/cache/archives/partial" "$tmp/apt/parts"
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$tmp/pkg" >"$tmp/cpack.log" 2>&1 || {
    echo "FAIL: cpack: $(tail -5 "$tmp/cpack.log")"
    exit 1
}
deb=$(ls "$tmp"/pkg/zephyls_*.deb)
cp "$deb" "$tmp/repo/"
(cd "$tmp/repo" && dpkg-scanpackages --multiversion . >Packages 2>/dev/null) || fail "dpkg-scanpackages"
echo "deb [trusted=yes] file:$tmp/repo ./" >"$tmp/apt/sources.list"
# Only this repository, against the packages this system has installed.
apt_options=(-o "Dir::Etc::SourceList=$tmp/apt/sources.list" -o "Dir::Etc::SourceParts=$tmp/apt/parts"
    -o "Dir::State::Lists=$tmp/apt/lists" -o "Dir::Cache=$tmp/apt/cache" -o "Debug::NoLocking=1"
    -o "APT::Get::List-Cleanup=0")
apt-get "${apt_options[@]}" -qq update >"$tmp/update.log" 2>&1 || fail "apt-get update: $(cat "$tmp/update.log")"
shown=$(apt-cache "${apt_options[@]}" show zephyls 2>&1) || fail "apt-cache show: $shown"
field() { awk -v key="$1" 'index($0, key ": ") == 1 { print substr($0, length(key) + 3); exit }' <<<"$shown"; }

# The package's own files, as a user reads them once it is installed.
dpkg-deb -x "$deb" "$tmp/root"
changelog=$(zcat "$tmp/root/usr/share/doc/zephyls/changelog.gz")
read -r _ version _ < <(head -1 <<<"$changelog")
version=${version#(}
version=${version%)}
maintainer=$(grep -m1 '^ -- ' <<<"$changelog" | sed -E 's/^ -- (.*>)  .*/\1/')
homepage=$(sed -n 's/^Source: //p' "$tmp/root/usr/share/doc/zephyls/copyright")

while IFS='|' read -r key want; do
    [ "$(field "$key")" = "$want" ] || fail "apt shows $key: $(field "$key"), not $want"
done <<EOF_FIELDS
Package|zephyls
Version|$version
Architecture|$(dpkg --print-architecture)
Maintainer|$maintainer
Homepage|$homepage
Section|x11
Priority|optional
Recommends|xdg-utils
Suggests|xscreensaver | mate-screensaver | xsecurelock
EOF_FIELDS
# The summary as apt's lists show it, and the long description in lines of 80 columns at most.
summary=$(field Description)
[ -n "$summary" ] && [ "${#summary}" -le 80 ] || fail "the summary: $summary"
long=$(awk '/^Description: / { on = 1; next } on && /^ / { print; next } { on = 0 }' <<<"$shown")
[ "$(wc -l <<<"$long")" -ge 2 ] || fail "no long description: $shown"
too_long=$(awk 'length($0) > 80' <<<"$long")
[ -z "$too_long" ] || fail "description lines past 80 columns: $too_long"
# Its size as installed, which apt shows before it installs, in KiB as dpkg counts them.
size=$(du -sk --apparent-size "$tmp/root/usr" | cut -f1)
installed=$(field Installed-Size)
[ -n "$installed" ] && [ $((installed - size)) -ge -8 ] && [ $((installed - size)) -le 64 ] ||
    fail "Installed-Size $installed for $size KiB of files"
# Every package it depends on, each as apt resolves it on this system.
depends=$(field Depends)
[[ ", $depends," == *", libgl1-mesa-dri,"* || ", $depends" == *", libgl1-mesa-dri" ]] ||
    fail "Depends lacks libgl1-mesa-dri: $depends"

plan=$(apt-get "${apt_options[@]}" install --simulate --no-install-recommends -y zephyls 2>&1)
grep -qE "^Inst zephyls \($version " <<<"$plan" && ! grep -q '^E: ' <<<"$plan" ||
    fail "apt cannot install the package here: $plan"

[ "$failures" -eq 0 ] && echo "apt: all checks passed"
exit $((failures > 0))
