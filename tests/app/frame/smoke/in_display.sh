#!/usr/bin/env bash
# The checks inside the virtual display (see run_smoke.sh).
set -euo pipefail
source "$(dirname "$0")/../../../support/x11_smoke.sh"
bin=$1
out=$(cd "$2" && pwd)
pid=

# A home of its own: settings at their defaults (zoom 1.1), no earlier state.
rm -rf "$out/home" && mkdir -p "$out/home/work"
export HOME="$out/home" XDG_DATA_HOME="$out/home/data"
unset APPDATA QOV_FAKE_UPDATE
zoom=1.1
"$bin" "$out/home/work" >"$out/qov.log" 2>&1 &
pid=$!
smoke_find_window
smoke_check_size 1000 680 560 400

# Generous bound for a slow machine; a busy loop would use all 400.
smoke_idle_cpu 4 60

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
smoke_screenshot command
xdotool key ctrl+t
sleep 2
smoke_screenshot new_tab

smoke_close "$zoom"
cat "$out/qov.log"
