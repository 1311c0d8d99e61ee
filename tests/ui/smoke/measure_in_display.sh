#!/usr/bin/env bash
# The measurements inside the virtual display (see run_measure.sh). Bounds
# are generous for a slow 2-core machine; the printed figures are the point.
set -euo pipefail
source "$(dirname "$0")/../../support/x11_smoke.sh"
bin=$1
probe=$2
out=$(cd "$3" && pwd)
pid=
zoom=1.1  # the default settings' zoom

rm -rf "$out/home" && mkdir -p "$out/home/work"
export HOME="$out/home" XDG_DATA_HOME="$out/home/data"
unset APPDATA QOV_FAKE_UPDATE XDG_CACHE_HOME
cd "$out/home/work"
# What an earlier run left to be removed once the first frame is shown.
stale="$HOME/.cache/qov/update-2147483647-left"
mkdir -p "$stale" && touch -d '3 hours ago' "$stale"

# Start-up: exec to the first frame with more than one colour, and resident
# memory after 10 s, as long as the bound below gives a loaded machine for
# the first frame. The first run fills the caches both programs share.
"$probe" start 10 "$bin" "$out/home/work" >/dev/null || fail "no first frame"
qov_start=$("$probe" start 10 "$bin" "$out/home/work") || fail "no first frame: $qov_start"
echo "start-up: $qov_start"
if command -v xterm >/dev/null; then
  echo "start-up: $("$probe" start 10 xterm 2>/dev/null || echo "xterm showed no frame")"
else
  echo "start-up: xterm is not installed; no comparison"
fi
first_ms=$(sed -n 's/.*first_frame_ms=\([0-9]*\).*/\1/p' <<<"$qov_start")
rss_mb=$(sed -n 's/.*rss_mb=\([0-9]*\).*/\1/p' <<<"$qov_start")
# Bounds for a fault (a hang), not for speed: a loaded machine starts slowly.
[ "$first_ms" -le 10000 ] || fail "first frame after $first_ms ms"
[ "$rss_mb" -le 150 ] || fail "$rss_mb MB resident at rest"
[ ! -e "$stale" ] || fail "the work left for after the first frame never ran"

"$bin" "$out/home/work" >"$out/qov.log" 2>&1 &
pid=$!
smoke_find_window
xdotool windowactivate --sync "$win" 2>/dev/null || xdotool windowfocus --sync "$win"
hz=$(getconf CLK_TCK)

xdotool mousemove $((left + width / 2)) $((top + height / 2))
smoke_idle_cpu 5 60
echo "idle, pointer inside: $idle_ticks ticks of ${hz}/s over 5 s"
xdotool mousemove $((left + width + 100)) $((top + height + 30))
smoke_idle_cpu 5 60
echo "idle, pointer outside: $idle_ticks ticks of ${hz}/s over 5 s"

# A silent command repaints every frame while it runs.
xdotool type --delay 30 "sleep 30"
xdotool key Return
sleep 1
before=$(smoke_ticks)
sleep 5
busy_ticks=$(($(smoke_ticks) - before))
echo "during sleep 30: $busy_ticks ticks of ${hz}/s over 5 s"
smoke_screenshot sleeping
[ "$busy_ticks" -le $((hz * 5 / 2)) ] || fail "a silent command costs more than half a core"

# Output latency: the child stamps the time, then writes eight lines of M;
# the probe notes when the window first shows them. In a new tab, the first
# command still running in its own. The child waits for a go file, made once
# the window has settled and the probe holds its picture of it, so a late
# frame for the command's own block is not taken for its output.
xdotool key ctrl+t
sleep 2
# The prompt runs along the bottom of the pane, 21 points up.
xdotool mousemove $((left + width * 2 / 3)) "$(awk -v t="$top" -v h="$height" -v z="$zoom" 'BEGIN { printf "%d", t + h - 21 * z }')"
xdotool click 1
sleep 0.5
lines=$(printf 'M%.0s' $(seq 60))
latency_ms=$(smoke_time_output "$probe" 3000 "for i in 1 2 3 4 5 6 7 8; do echo $lines; done")
smoke_screenshot output
echo "child's write to the frame that shows it: $latency_ms ms"
[ "$latency_ms" -le 5000 ] || fail "output took $latency_ms ms to show"

smoke_close "$zoom"

# A machine without fonts: fontconfig knows none, the built-in ones draw.
printf '<?xml version="1.0"?>\n<fontconfig></fontconfig>\n' >"$out/empty-fonts.conf"
FONTCONFIG_FILE="$out/empty-fonts.conf" "$bin" "$out/home/work" >"$out/qov-no-fonts.log" 2>&1 &
pid=$!
smoke_find_window
xdotool windowactivate --sync "$win" 2>/dev/null || xdotool windowfocus --sync "$win"
printf 'printf "\\342\\234\\223 \\342\\232\\240 \\342\\224\\214\\342\\224\\200\\342\\224\\220 \\342\\206\\222 \\342\\240\\277 \\303\\251\\n"\n' >symbols.sh
xdotool type --delay 20 "sh symbols.sh"
xdotool key Return
sleep 2
smoke_screenshot no_fonts
smoke_close "$zoom"
