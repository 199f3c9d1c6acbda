#!/usr/bin/env bash
# Builds the saver and runs it full screen on $DISPLAY. With no display it runs the saver for a
# few seconds on a private Xvfb, saves a screenshot and says where.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh run
cmake --preset linux >/dev/null
cmake --build --preset linux --target zephyls -j "$(nproc)"
saver=build/linux/host/zephyls

if [ -n "${DISPLAY:-}" ]; then
    exec "$saver" /s
fi

# A display number that no X server holds.
number=90
while [ -e "/tmp/.X${number}-lock" ] || [ -e "/tmp/.X11-unix/X${number}" ]; do
    number=$((number + 1))
done
Xvfb ":$number" -noreset -screen 0 1280x720x24 >/dev/null 2>&1 &
xvfb=$!
saver_pid=""
cleanup() {
    if [ -n "$saver_pid" ]; then
        kill "$saver_pid" 2>/dev/null || true
    fi
    kill "$xvfb" 2>/dev/null || true
    wait 2>/dev/null || true
}
trap cleanup EXIT

for _ in $(seq 100); do
    [ -e "/tmp/.X11-unix/X${number}" ] && break
    sleep 0.05
done
export DISPLAY=":$number"

"$saver" /s &
saver_pid=$!
sleep 4
if ! kill -0 "$saver_pid" 2>/dev/null; then
    status=0
    wait "$saver_pid" || status=$?
    saver_pid=""
    echo "The saver ended early, with exit code $status." >&2
    exit 1
fi
mkdir -p out
shot="$PWD/out/zephyls-screenshot.png"
import -window root "$shot"
kill -TERM "$saver_pid"
wait "$saver_pid" || true
saver_pid=""
echo "No display: ran the saver on a private Xvfb for 4 seconds. Screenshot: $shot"
