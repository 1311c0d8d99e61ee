#!/usr/bin/env bash
# A PDF report through the real program and the demo relay: a prompt asks
# for a PDF, the agent's create_pdf call writes report.pdf in the working
# folder, the transcript's PDF card names the renderer, and a click on the
# card hands the file to the desktop's opener (here a stand-in on PATH that
# records what it was given). QOV_PDF_BACKEND passes through. 77 (skip)
# without xvfb-run or xdotool.
# usage: pdf_turn_smoke.sh <qov> <demo relay> <output folder>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../../../../support/x11_smoke.sh"
if [ -z "${QOV_PDF_SMOKE_DISPLAY:-}" ]; then
  export QOV_PDF_SMOKE_DISPLAY=1
  smoke_in_display "$3" 1 "$0" "$@"
fi
bin=$1
relay_bin=$2
out=$(cd "$3" && pwd)
pid=
relay_pid=
work="$out/home/work"
log="$out/relay.log"

stop_relay() { [ -n "$relay_pid" ] && kill "$relay_pid" 2>/dev/null || true; }
trap stop_relay EXIT

rm -rf "$out/home" "$out/bin" "$log" "$out/opened.txt" "$out/relay.out" && mkdir -p "$work" "$out/bin"
printf '#!/bin/sh\nprintf "%%s\\n" "$1" >> "%s/opened.txt"\n' "$out" >"$out/bin/xdg-open"
chmod +x "$out/bin/xdg-open"

smoke_start_relay "$relay_bin" "$log" --pace 10

export HOME="$out/home" XDG_DATA_HOME="$out/home/data" QOV_RELAY_URL="$base" QOV_TOKEN=smoke-token
export QOV_DISABLE_CONVO_SYNC=1 PATH="$out/bin:$PATH"
unset APPDATA QOV_FAKE_UPDATE QOV_DISABLE_EXTERNAL_OPEN
"$bin" "$work" >"$out/qov.log" 2>&1 &
pid=$!
smoke_find_window
xdotool windowactivate --sync "$win" 2>/dev/null || xdotool windowfocus --sync "$win"
sleep 3

legs() { grep -c '"path":"/v1/agent/stream"' "$log" 2>/dev/null || true; }
wait_for() {
  local limit=$1 what=$2
  shift 2
  for _ in $(seq $((limit * 10))); do
    "$@" && return 0
    kill -0 "$pid" 2>/dev/null || fail "qov exited while waiting for $what"
    sleep 0.1
  done
  smoke_screenshot "timeout"
  fail "no $what after $limit s"
}
legs_at_least() { [ "$(legs)" -ge "$1" ]; }

xdotool type --delay 20 "write the test report as a pdf"
xdotool keydown ctrl key Return keyup ctrl
wait_for 90 "answer after the PDF" legs_at_least 2
head -c 5 "$work/report.pdf" | grep -q '%PDF-' || fail "report.pdf is not a PDF"
answer=$(grep '"path":"/v1/agent/stream"' "$log" | sed -n 2p | grep -o '<created PDF at report.pdf via [a-z]*>') ||
  fail "the model was not told the PDF was created"
echo "$answer"
sleep 3
smoke_screenshot card

# The card's link "Created report.pdf" sits about 110 pixels right of the
# transcript's left edge, below the tool row; the search goes down that
# column until a click opens the file, sweeping again while a loaded
# machine has yet to draw the card, for 60 s at most.
until=$((SECONDS + 60))
while [ ! -s "$out/opened.txt" ] && [ "$SECONDS" -lt "$until" ]; do
  for y in $(seq 200 8 400); do
    xdotool mousemove $((left + 385)) $((top + y))
    sleep 0.2
    xdotool click 1
    sleep 0.4
    [ -s "$out/opened.txt" ] && break
  done
done
wait_for 10 "opener run after a click on the card" test -s "$out/opened.txt"
grep -qx "$work/report.pdf" "$out/opened.txt" || fail "the opener got $(cat "$out/opened.txt")"
smoke_screenshot opened
smoke_close 1.1
echo "the PDF card opened $work/report.pdf"
