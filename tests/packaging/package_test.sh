#!/usr/bin/env bash
# The install and the Debian package: every file at its path and nothing else, dependencies taken
# from the binaries, a theme entry that names the installed hack, a man page that renders without
# warnings and a settings page that is well-formed XML.
# Usage: package_test.sh BUILD_DIR
set -uo pipefail
build=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

expected="bin/zephyls
libexec/xscreensaver/zephyls
libexec/xsecurelock/saver_zephyls
share/applications/screensavers/zephyls.desktop
share/icons/hicolor/32x32/apps/zephyls.png
share/man/man6/zephyls.6
share/xscreensaver/config/zephyls.xml"

# A prefix of one's own, and a staged install into DESTDIR for another prefix.
cmake --install "$build" --prefix "$tmp/prefix" >/dev/null || fail "cmake --install"
got=$(cd "$tmp/prefix" && find . -type f -o -type l | sed 's|^\./||' | sort)
[ "$got" = "$expected" ] || fail "installed files:"$'\n'"$got"
DESTDIR="$tmp/stage" cmake --install "$build" --prefix /opt/zephyls >/dev/null || fail "DESTDIR"
grep -qx 'Exec=/opt/zephyls/libexec/xscreensaver/zephyls -root' \
    "$tmp/stage/opt/zephyls/share/applications/screensavers/zephyls.desktop" ||
    fail "theme entry does not name the hack at its installed path"
grep -qx '.B /opt/zephyls/libexec/xscreensaver/zephyls' "$tmp/stage/opt/zephyls/share/man/man6/zephyls.6" &&
    grep -qx '.I /opt/zephyls/share/xscreensaver/config/zephyls.xml' \
        "$tmp/stage/opt/zephyls/share/man/man6/zephyls.6" ||
    fail "man page does not name the hack and its settings page at their installed paths"
for exe in bin/zephyls libexec/xscreensaver/zephyls libexec/xsecurelock/saver_zephyls; do
    [ -x "$tmp/prefix/$exe" ] || fail "$exe is not executable"
done
# The xsecurelock module finds the hack beside it: a bad window id reaches the hack's own check.
# So it does through a link in another folder, as xsecurelock's own folder may hold.
mkdir "$tmp/link"
ln -s "$tmp/prefix/libexec/xsecurelock/saver_zephyls" "$tmp/link/saver_zephyls"
for module in "$tmp/prefix/libexec/xsecurelock/saver_zephyls" "$tmp/link/saver_zephyls"; do
    out=$(XSCREENSAVER_WINDOW=bad "$module" 2>&1)
    [ $? -eq 1 ] && [[ "$out" == *"XSCREENSAVER_WINDOW is not a window id"* ]] ||
        fail "$module did not run the hack: $out"
done

# The package: the same files under /usr, its dependencies from the binaries.
if cpack --config "$build/CPackConfig.cmake" -G DEB -B "$tmp/pkg" >"$tmp/cpack.log" 2>&1; then
    deb=$(ls "$tmp"/pkg/zephyls_*.deb)
    got=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sed 's|^\./usr/||' | sort)
    [ "$got" = "$expected" ] || fail "package files:"$'\n'"$got"
    depends=$(dpkg-deb -f "$deb" Depends)
    for lib in libc6 libx11-6 libgtk-3-0 libstdc++6; do
        [[ "$depends" == *"$lib"* ]] || fail "Depends lacks $lib: $depends"
    done
else
    fail "cpack: $(tail -5 "$tmp/cpack.log")"
fi

page="$tmp/prefix/share/man/man6/zephyls.6"
warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >"$tmp/man.txt")
[ -z "$warnings" ] || fail "man page warnings: $warnings"
grep -q 'window-id' "$tmp/man.txt" && grep -q '/c\[:window\]' "$tmp/man.txt" ||
    fail "man page lacks one of the two forms of the command"
xmllint --noout "$tmp/prefix/share/xscreensaver/config/zephyls.xml" || fail "xmllint"

echo "$failures failed"
exit $((failures > 0))
