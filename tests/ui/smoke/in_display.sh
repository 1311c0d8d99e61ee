#!/usr/bin/env bash
# The checks inside the virtual display (see run_smoke.sh).
set -euo pipefail
bin=$1
out=$2
scale=${3:-1}   # the desktop's pixels per point, told through Xft.dpi
fail() { echo "FAIL: $*"; kill "$pid" 2>/dev/null || true; exit 1; }

# A zoom of 1.25 checks that pointer positions are scaled into points.
zoom=1.25
xprop -root -f RESOURCE_MANAGER 8s -set RESOURCE_MANAGER "Xft.dpi:	$((96 * scale))"
rm -rf "$out/data"
"$bin" "$out/data" "$zoom" >"$out/smoke.log" &
pid=$!
win=$(timeout 30 xdotool search --sync --name '^Qov$' | head -1) || fail "no window titled Qov"
info=$(xwininfo -id "$win")
width=$(awk '/^ *Width:/{print $2}' <<<"$info")
height=$(awk '/^ *Height:/{print $2}' <<<"$info")
left=$(awk '/Absolute upper-left X:/{print $4}' <<<"$info")
top=$(awk '/Absolute upper-left Y:/{print $4}' <<<"$info")
echo "window $win: ${width}x${height} at ${left},${top}"
want="$((1000 * scale))x$((680 * scale))"
[ "${width}x${height}" = "$want" ] || fail "inner size ${width}x${height}, want $want"
hints=$(xprop -id "$win" WM_NORMAL_HINTS)
grep -q "minimum size: $((560 * scale)) by $((400 * scale))" <<<"$hints" || fail "minimum size hint missing: $hints"
xprop -id "$win" -notype 32c _NET_WM_ICON | grep -q "^_NET_WM_ICON = 256, 256," || fail "window icon missing"

# Start-up (font files, the software renderer's shaders) takes a while on a
# loaded machine: wait for a quiet second, then measure CPU while nothing
# happens. A frame loop that never sleeps is never quiet.
ticks() { awk '{print $14 + $15}' "/proc/$pid/stat"; }
quiet=""
for _ in $(seq 20); do
  before=$(ticks)
  sleep 1
  if [ $(($(ticks) - before)) -le 5 ]; then quiet=1; break; fi
done
[ -n "$quiet" ] || fail "never idle after start-up"
before=$(ticks)
sleep 3
after=$(ticks)
hz=$(getconf CLK_TCK)
echo "idle CPU: $((after - before)) ticks of ${hz}/s over 3 s"
# Generous bound for a slow machine; a busy loop would use all 300.
[ $((after - before)) -le 30 ] || fail "busy while idle"

grep -q "woken by a background thread" "$out/smoke.log" || fail "wake_ui did not bring a frame"

import -window root "$out/smoke.png"
echo "screenshot: $out/smoke.png"

# Close through the title bar's own close button: 26 x 26 points at 38
# points from the right edge, centred 20 points down; the zoom scales points.
read -r click_x click_y < <(awk -v w="$width" -v z="$zoom" -v s="$scale" -v l="$left" -v t="$top" \
  'BEGIN { printf "%d %d\n", l + w - 25 * z * s, t + 20 * z * s }')
xdotool mousemove "$click_x" "$click_y"
sleep 0.5
xdotool click 1
for _ in $(seq 100); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$pid" 2>/dev/null && fail "still running after the close button"
rc=0
wait "$pid" || rc=$?
[ "$rc" = 0 ] || fail "exit status $rc"
[ -s "$out/data/toolkit_state.ini" ] || fail "toolkit state not written on close"
cat "$out/smoke.log"
echo "closed with status 0"
