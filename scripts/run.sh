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

# Xvfb picks a free display and writes its number once it accepts connections.
number_file=$(mktemp)
Xvfb -displayfd 3 -noreset -nolisten tcp -screen 0 1280x720x24 3>"$number_file" >/dev/null 2>&1 &
xvfb=$!
saver_pid=""
cleanup() {
    if [ -n "$saver_pid" ]; then
        kill "$saver_pid" 2>/dev/null || true
    fi
    kill "$xvfb" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -f "$number_file"
}
trap cleanup EXIT

for _ in $(seq 200); do
    [ -s "$number_file" ] && break
    sleep 0.05
done
number=$(head -n 1 "$number_file")
if [ -z "$number" ]; then
    echo "Xvfb did not start." >&2
    exit 1
fi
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
