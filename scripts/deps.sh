#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need; skips what is there.
# Usage: scripts/deps.sh [run|test]
set -euo pipefail

# The Linux preset configures the tests, tools and benchmarks too, so even a plain run needs
# GoogleTest, Google Benchmark and EGL.
run_packages=(build-essential cmake pkg-config libgl1-mesa-dev libglu1-mesa-dev libgl1-mesa-dri
    libegl-dev libegl-mesa0 libx11-dev libxext-dev libxtst-dev libgtk-3-dev libpango1.0-dev
    libpng-dev libgif-dev xvfb x11-utils imagemagick libgtest-dev libbenchmark-dev
    libwayland-dev wayland-protocols libxkbcommon-dev)
test_packages=(clang-format xdotool
    mingw-w64 wine wine64 nsis
    dpkg-dev man-db libxml2-utils desktop-file-utils lintian xscreensaver
    sway grim wtype weston
    python3-xdg
    lxmenu-data
    swaylock
    swayidle
    phoc
    kwin-wayland
    plasma-wayland-protocols
    libkf5screen-bin
    qtwayland5
    wlr-randr
    dbus-daemon
    at-spi2-core
    python3-gi
    gir1.2-atspi-2.0
)

wanted=("${run_packages[@]}")
if [ "${1:-run}" = test ]; then
    wanted+=("${test_packages[@]}")
fi

missing=()
for p in "${wanted[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
