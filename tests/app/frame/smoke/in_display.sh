#!/usr/bin/env bash
# The checks inside the virtual display (see run_smoke.sh).
set -euo pipefail
bin=$1
out=$(cd "$2" && pwd)
pid=
fail() { echo "FAIL: $*"; [ -n "$pid" ] && kill "$pid" 2>/dev/null; exit 1; }

# A home of its own: settings at their defaults (zoom 1.1), no earlier state.
rm -rf "$out/home" && mkdir -p "$out/home/work"
export HOME="$out/home" XDG_DATA_HOME="$out/home/data"
unset APPDATA QOV_FAKE_UPDATE
zoom=1.1
"$bin" "$out/home/work" >"$out/qov.log" 2>&1 &
pid=$!
win=$(timeout 60 xdotool search --sync --name '^Qov$' | head -1) || fail "no window titled Qov"
info=$(xwininfo -id "$win")
width=$(awk '/^ *Width:/{print $2}' <<<"$info")
height=$(awk '/^ *Height:/{print $2}' <<<"$info")
left=$(awk '/Absolute upper-left X:/{print $4}' <<<"$info")
top=$(awk '/Absolute upper-left Y:/{print $4}' <<<"$info")
echo "window $win: ${width}x${height} at ${left},${top}"
[ "$width" = 1000 ] && [ "$height" = 680 ] || fail "inner size ${width}x${height}, want 1000x680"
xprop -id "$win" WM_NORMAL_HINTS | grep -q "minimum size: 560 by 400" || fail "minimum size hint missing"

# Let the first frames draw (a slow machine gets time), then measure CPU
# while nothing happens.
sleep 3
ticks() { awk '{print $14 + $15}' "/proc/$pid/stat"; }
before=$(ticks)
sleep 4
after=$(ticks)
echo "idle CPU: $((after - before)) ticks of $(getconf CLK_TCK)/s over 4 s"
# Generous bound for a slow machine; a busy loop would use all 400.
[ $((after - before)) -le 60 ] || fail "busy while idle"

# A command typed at the prompt, then Ctrl+T for a second tab.
xdotool windowactivate --sync "$win" 2>/dev/null || xdotool windowfocus --sync "$win"
xdotool type --delay 40 "echo smoke-ran-here > marker.txt"
xdotool key Return
for _ in $(seq 300); do
  [ -s "$out/home/work/marker.txt" ] && break
  sleep 0.1
done
grep -q smoke-ran-here "$out/home/work/marker.txt" 2>/dev/null || fail "the command typed at the prompt did not run"
sleep 1
import -window root "$out/command.png"
echo "screenshot: $out/command.png"
xdotool key ctrl+t
sleep 2
import -window root "$out/new_tab.png"
echo "screenshot: $out/new_tab.png"

# Close through the title bar's own close button: 26 x 26 points at 38
# points from the right edge, centred 20 points down; the zoom scales points.
read -r click_x click_y < <(awk -v w="$width" -v z="$zoom" -v l="$left" -v t="$top" \
  'BEGIN { printf "%d %d\n", l + w - 25 * z, t + 20 * z }')
xdotool mousemove "$click_x" "$click_y"
sleep 0.5
xdotool click 1
for _ in $(seq 150); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$pid" 2>/dev/null && fail "still running after the close button"
rc=0
wait "$pid" || rc=$?
pid=
[ "$rc" = 0 ] || fail "exit status $rc"
cat "$out/qov.log"
echo "closed with status 0"
