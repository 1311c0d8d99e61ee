#!/usr/bin/env bash
# The demo relay's flood (twenty seconds of one-byte tokens as fast as the
# window reads them) into an agent pane of the real window, on a virtual
# display. Prints the peak growth of resident memory over the turn, the
# time from the stream's end to the saved answer, and the slowest frame.
# usage: bench/turn_flood_window.sh [build folder] [display number]
# (SHOT=<prefix> keeps screenshots, FRAMES=<file> the slow-frame log;
# PERF_FRAMES=1 times every frame from the prompt on with perf's uprobes, as
# root: the log sees only frames of 250 ms and more; KEYS=<n> splits the
# agent's tab, and types <n> commands into the terminal pane beside the agent
# before the flood and <n> during it, printing the time from each command's
# Enter to its shell writing a file; a command lost or garbled on the way
# shows as such)
# Measured on the shared machine (the tokens read in 20 s vary with its
# load): 42.9 M tokens +293 MiB, saved 5.3 s after the stream, slowest frame
# 3.8 s; 15.9 M +104 MiB, 4.2 s, 3.9 s. The slow frames were in the panes'
# loop phase, a third of it the reply excerpt collapsing the whole answer each
# frame; without that: 11.1 M +71 MiB, 2.0 s, 0.9 s; 18.2 M +106 MiB, 3.8 s,
# 1.4 s; 11.1 M +72 MiB, 2.5 s, 1.2 s (3 to 5 frames over the log's bound).
# With the answer held once in the session (the history refers to the
# transcript, the turn's copy becomes the save's), beside the kill script:
# 11.4 M +53 MiB, 2.5 s, 1.0 s; 10.4 M +49 MiB, 3.1 s, 1.2 s; 8.0 M +44 MiB,
# 2.1 s, 0.8 s.
# With the finished answer laid out on a worker (the longest frames now
# string growth in the panes' loop, 40 M tokens and more in 20 s on a quiet
# machine): 46.4 M +185 MiB, 2.4 s, 0.38 s; 35.9 M +144 MiB, 3.2 s, 0.36 s;
# 41.5 M +166 MiB, 2.5 s, 0.25 s (the window's atlas rebuild at the turn's
# end happens before the frame's clock starts and is not in these).
# With the answer held once (grown in place, shared by the save, which writes
# the file as it serialises it; the turn keeps a long answer in a file), side
# by side with the build before it on a machine loaded by other builds
# (load 20 on 8 cores, so fewer tokens in 20 s), longest frame by uprobe:
# before 21.9 M +91 MiB, 0.38 s, 30 ms; 17.3 M +76 MiB, 0.44 s, 16 ms;
# 24.5 M +104 MiB, 0.50 s, 17 ms; 30.6 M +128 MiB, 1.09 s, 55 ms;
# after 13.8 M +23 MiB, 0.29 s, 16 ms; 20.8 M +31 MiB, 0.46 s, 22 ms;
# 34.4 M +44 MiB, 0.25 s, 16 ms; 29.7 M +40 MiB, 0.37 s, 18 ms. The growth
# is now the answer's bytes and some 5 MiB (the reader's backlog, the last
# laid-out part): about 60 MiB at 46 M tokens.
# Typing beside the flood (KEYS=8, ms from Enter to the file; the file's
# clock can read a few ms early), two rounds side by side at load 50 on 16
# cores. Before frames that only take more input went unpainted: idle
# 296-971 (median 469), 1990-3233 (2525); flood 516-929 (806), 2551-3899
# (3085). After: idle 3-23 (15), 20-50 (27); flood -1-16 (10), 10-38 (16).
set -euo pipefail
build=$(realpath "${1:-build}")
display=${2:-42}
home=$(mktemp -d /tmp/qov-flood.XXXXXX)
Xvfb ":$display" -noreset -r -screen 0 1280x800x24 >/dev/null 2>&1 &
xvfb=$!
probes=
trap 'kill "$qov" "$relay" "$xvfb" 2>/dev/null || true; [ -n "$probes" ] && perf probe -q -d "probe_qov:$probes*"; rm -rf "$home"' EXIT
export DISPLAY=":$display" HOME=$home QOV_DISABLE_CONVO_SYNC=1 QOV_TOKEN=demo-token QOV_DEBUG_LOG=$home/frames.log
unset XDG_DATA_HOME XDG_CONFIG_HOME XDG_STATE_HOME
mkdir -p "$home/work" && cd "$home/work"

"$build/tests/support/qov_demo_relay" >"$home/relay.out" &
relay=$!
for _ in $(seq 300); do grep -q listening "$home/relay.out" && break; sleep 0.1; done
export QOV_RELAY_URL=$(sed -n 's/^listening on //p' "$home/relay.out")
for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done

"$build/app/qov" "$home/work" >"$home/qov.log" 2>&1 &
qov=$!
win=$(timeout 60 xdotool search --sync --name '^Qov$' | head -1)
xdotool windowactivate --sync "$win" 2>/dev/null || xdotool windowfocus --sync "$win"
sleep 3
xdotool key ctrl+p
sleep 1
xdotool type --delay 40 "New Agent Chat"
sleep 0.5
xdotool key Return
sleep 3
[ -n "${SHOT:-}" ] && import -window root "$SHOT.before.png"

# usage: key_lags <label>: types $KEYS commands into the shell running in the
# focused pane; each writes a file, whose time less the time its Enter was
# sent is the lag (the file's clock is the kernel's coarse one: a few ms).
key_lags() {
  local lags=() n sent file
  for n in $(seq "$KEYS"); do
    file=$home/work/key-$1-$n
    xdotool type --delay 12 "echo $n > $file"
    sent=$(date +%s%N)
    xdotool key Return
    for _ in $(seq 600); do [ -s "$file" ] && break; sleep 0.01; done
    [ -s "$file" ] || { lags+=(lost); continue; }
    [ "$(cat "$file")" = "$n" ] || { lags+=(garbled); continue; }
    lags+=($((($(stat -c %.9Y "$file" | tr -d .) - sent) / 1000000)))
    sleep 0.3
  done
  local sorted
  sorted=$(printf '%s\n' "${lags[@]}" | sort -n)
  echo "keys $1: ${lags[*]} ms (min $(head -1 <<<"$sorted"), median $(sed -n "$(((${#lags[@]} + 1) / 2))p" <<<"$sorted"), max $(tail -1 <<<"$sorted"))"
}
if [ -n "${KEYS:-}" ]; then
  # The terminal pane opens right of the agent and takes the focus.
  # Keys go straight to a running shell's pty.
  xdotool key ctrl+d
  sleep 3
  xdotool type --delay 12 sh
  xdotool key Return
  sleep 1
  key_lags idle
  # The tab bar is 275 points wide; the agent's input is at its pane's foot.
  read -r width height < <(xdotool getwindowgeometry "$win" | awk '/Geometry/ { split($2, g, "x"); print g[1], g[2] }')
  xdotool mousemove --window "$win" $((275 + (width - 275) / 4)) $((height - 55)) click 1
  sleep 0.5
fi

kib() { awk -v f="$1:" '$1 == f { print $2 }' "/proc/$qov/status"; }
echo 5 >"/proc/$qov/clear_refs"
before=$(kib VmRSS)
if [ -n "${PERF_FRAMES:-}" ]; then
  # A frame runs from update_frame's start to its slow-frame check at the end.
  symbol() { nm "$build/app/qov" | awk -v s="$1" '$2 == "T" && index($3, s) == 1 { print $3; exit }'; }
  probes=flood$$
  perf probe -q -x "$build/app/qov" -a "${probes}_start=$(symbol _ZN3qov3app12update_frameE)" \
    -a "${probes}_end=$(symbol _ZN3qov3app14log_slow_frameE)"
  perf record -q -a -e "probe_qov:${probes}_start" -e "probe_qov:${probes}_end" -o "$home/frames.perf" 2>/dev/null &
  perf_pid=$!
  sleep 1
fi
xdotool type --delay 40 "flood"
xdotool key Return
if [ -n "${KEYS:-}" ]; then
  sleep 2
  xdotool mousemove --window "$win" $((275 + (width - 275) * 3 / 4)) $((height / 2)) click 1
  sleep 0.5
  [ -n "${SHOT:-}" ] && import -window root "$SHOT.keys.png"
  key_lags flood
fi
until grep -q '^flood:' "$home/relay.out"; do sleep 0.2; done
ended_ms=$(sed -n 's/.*stream ended at \([0-9]*\) ms/\1/p' "$home/relay.out")
tokens=$(sed -n 's/^flood: \([0-9]*\) tokens.*/\1/p' "$home/relay.out")
# The turn's end saves the whole answer: the first file that long.
data=$home/.local/share/qov/accounts
saved_ms=
for _ in $(seq 1200); do
  if find "$data" -name '*.json' -size +"$((tokens / 1024))"k 2>/dev/null | grep -q .; then
    saved_ms=$(date +%s%3N)
    break
  fi
  sleep 0.05
done
sleep 2
[ -n "${SHOT:-}" ] && import -window root "$SHOT.after.png"
peak=$(kib VmHWM)
perf_frames=
if [ -n "${PERF_FRAMES:-}" ]; then
  kill -INT "$perf_pid"; wait "$perf_pid" || true
  perf_frames=$(perf script -i "$home/frames.perf" -F time,event 2>/dev/null | awk '
    /_start:/ { start = $1 + 0 } /_end:/ && start { ms = ($1 - start) * 1000; n++; if (ms > worst) worst = ms; if (ms > 100) over++; start = 0 }
    END { printf "; by uprobe: %d frames, longest %.0f ms, %d over 100 ms", n, worst, over }')
fi
[ -n "${FRAMES:-}" ] && { cp "$home/frames.log" "$FRAMES" 2>/dev/null || : >"$FRAMES"; }
worst=$({ grep -o '"ms":[0-9]*' "$home/frames.log" 2>/dev/null || true; } | cut -d: -f2 | sort -n | tail -1)
saved="never saved"
[ -n "$saved_ms" ] && saved="saved $((saved_ms - ended_ms)) ms after the stream ended"
echo "flood: $tokens tokens; peak growth $(((peak - before) / 1024)) MiB (rss before $((before / 1024)) MiB);" \
     "$saved; slowest frame ${worst:-below the log threshold} ms; slow frames $(cat "$home/frames.log" 2>/dev/null | wc -l)$perf_frames"
