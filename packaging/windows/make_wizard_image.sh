#!/usr/bin/env bash
# Writes wizard.bmp, the picture on the setup program's welcome and finish pages: a frame of the
# scene at the pages' 164x314 pixels, drawn by the Linux build's zephyls-render and stored as the
# 24-bit BMP that the wizard loads. Run it from any directory; it writes beside itself.
#
# Usage: make_wizard_image.sh [zephyls-render] (default: build/linux/tools/zephyls-render)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
render=${1:-$here/../../build/linux/tools/zephyls-render}
frame=$(mktemp --suffix=.png)
trap 'rm -f "$frame"' EXIT
"$render" --seed 3 --ticks 300 --size 164x314 -o "$frame"
convert "$frame" -type TrueColor BMP3:"$here/wizard.bmp"
