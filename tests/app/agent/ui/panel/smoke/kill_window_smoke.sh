#!/usr/bin/env bash
# kill -9 of the real window while the agent's commands run: a background
# job and a foreground command, each with a `nohup` child or a `setsid`
# daemon. None of their processes outlives the window, as none outlives a
# normal quit. Runs itself under a virtual X display; 77 (skip) without
# xvfb-run or xdotool.
# usage: kill_window_smoke.sh <qov> <demo relay> <output folder>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../../../../support/x11_smoke.sh"
if [ -z "${QOV_KILL_SMOKE_DISPLAY:-}" ]; then
  export QOV_KILL_SMOKE_DISPLAY=1
  smoke_in_display "$3" 1 "$0" "$@"
fi
bin=$1
relay_bin=$2
out=$(cd "$3" && pwd)
pid=
relay_pid=
work="$out/home/work"

# The agent's sleeps of this run: each has a length of its own (3101 … 3107).
lingering() { pgrep -f '^sleep 310[1-7]$' || true; }
cleanup() {
  [ -n "$relay_pid" ] && kill "$relay_pid" 2>/dev/null || true
  lingering | xargs -r kill -9 2>/dev/null || true
}
trap cleanup EXIT
[ -z "$(lingering)" ] || fail "sleeps of an earlier run are still there"

rm -rf "$out/home" "$out/relay.out" && mkdir -p "$work"
smoke_start_relay "$relay_bin" "$out/relay.log"

export HOME="$out/home" XDG_DATA_HOME="$out/home/data" QOV_RELAY_URL="$base" QOV_TOKEN=smoke-token
export QOV_DISABLE_EXTERNAL_OPEN=1 QOV_DISABLE_CONVO_SYNC=1
unset APPDATA QOV_FAKE_UPDATE
"$bin" "$work" >"$out/qov.log" 2>&1 &
pid=$!
smoke_find_window
xdotool windowactivate --sync "$win" 2>/dev/null || xdotool windowfocus --sync "$win"
sleep 3
xdotool type --delay 20 "linger a while"
xdotool keydown ctrl key Return keyup ctrl

# Approves a command card each few seconds until all seven sleeps run.
for _ in $(seq 60); do
  [ "$(lingering | wc -l)" -ge 7 ] && break
  kill -0 "$pid" 2>/dev/null || fail "qov exited before the commands ran"
  xdotool key Return
  sleep 1
done
smoke_screenshot running
[ "$(lingering | wc -l)" -ge 7 ] || fail "only $(lingering | wc -l) of the seven sleeps started"

kill -9 "$pid"
for _ in $(seq 300); do
  [ -z "$(lingering)" ] && break
  sleep 0.1
done
left=$(lingering)
[ -z "$left" ] || fail "left running after kill -9 of the window: $(ps -o pid,ppid,pgid,args -p "$(echo $left | tr ' ' ,)")"
echo "kill -9: nothing of the agent's commands is left"
