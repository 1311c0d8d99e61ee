#!/usr/bin/env bash
# Inside the virtual display (see transcript_smoke.sh), once per theme: the
# stream keeps the end in view; the wheel scrolls up to the first cards and
# shows "↓ Jump to latest"; a click on the pending approval's primary button
# answers for that card's item; the idle window sleeps.
set -euo pipefail
source "$(dirname "$0")/../../../../../support/x11_smoke.sh"
bin=$1
out=$(cd "$2" && pwd)
pid=
for theme in dark light; do
  export HOME="$out/home-$theme"
  rm -rf "$HOME" && mkdir -p "$HOME"
  "$bin" "$theme" >"$out/transcript-$theme.log" 2>&1 &
  pid=$!
  smoke_find_window
  sleep 1
  smoke_screenshot "transcript-$theme-streaming"
  smoke_wait_line "$out/transcript-$theme.log" "stream ended" "the answer never finished streaming"
  smoke_screenshot "transcript-$theme-end"
  # The pending approval's "Run command", two rows above the usage card.
  xdotool mousemove $((left + 94)) $((top + 193)) click 1
  smoke_wait_line "$out/transcript-$theme.log" "approval item 19 decision 0" "the approval click gave no answer for its item"
  xdotool mousemove $((left + 500)) $((top + 300))
  for _ in $(seq 40); do xdotool click 4; done
  sleep 1
  smoke_screenshot "transcript-$theme-top"
  for _ in $(seq 6); do xdotool click 5; done
  sleep 1
  smoke_screenshot "transcript-$theme-middle"
  smoke_idle_cpu 3 30
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  pid=
done
echo "screenshots in $out"
