#!/usr/bin/env bash
# A whole agent turn in the real program against the demo relay: a prompt
# typed at the terminal's prompt and sent with Ctrl+Enter, thinking and three
# reads, a command approved with Enter and run here, an edit approved with
# Enter, then the markdown answer; the relay sees each tool's result and the
# window stays quiet once the turn is over. Runs itself under a virtual X
# display; 77 (skip) without xvfb-run or xdotool.
# usage: relay_turn_smoke.sh <qov> <demo relay> <output folder>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../../../../support/x11_smoke.sh"
if [ -z "${QOV_RELAY_SMOKE_DISPLAY:-}" ]; then
  export QOV_RELAY_SMOKE_DISPLAY=1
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

rm -rf "$out/home" "$log" "$out/relay.out" && mkdir -p "$work"
printf '# Demo\n\nA tiny program.\n' >"$work/README.md"
printf '#include <cstdio>\nint main() {\n    std::puts("Hello");\n}\n' >"$work/hello.cpp"

smoke_start_relay "$relay_bin" "$log" --pace 10

export HOME="$out/home" XDG_DATA_HOME="$out/home/data" QOV_RELAY_URL="$base" QOV_TOKEN=smoke-token
export QOV_DISABLE_EXTERNAL_OPEN=1 QOV_DISABLE_CONVO_SYNC=1
unset APPDATA QOV_FAKE_UPDATE
"$bin" "$work" >"$out/qov.log" 2>&1 &
pid=$!
smoke_find_window
xdotool windowactivate --sync "$win" 2>/dev/null || xdotool windowfocus --sync "$win"
sleep 3

# Number of turn legs the relay has answered so far.
legs() { grep -c '"path":"/v1/agent/stream"' "$log" 2>/dev/null || true; }
# usage: wait_for <seconds> <what> <test command…>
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
file_holds() { grep -q "$2" "$1" 2>/dev/null; }

xdotool type --delay 20 "give me a tour of this project"
xdotool keydown ctrl key Return keyup ctrl
wait_for 60 "second leg after the three reads" legs_at_least 2
sleep 2
smoke_screenshot approval
xdotool key Return
wait_for 60 "command run after Enter on its card" file_holds "$work/approved.txt" demo-approved
wait_for 60 "third leg after the command" legs_at_least 3
# The command's result went back to the model with its exit code.
grep '"path":"/v1/agent/stream"' "$log" | sed -n 3p | grep -q '"content":"exit_code=0' ||
  fail "the relay did not get the command's result"
sleep 2
xdotool key Return
wait_for 60 "edit after Enter on its card" file_holds "$work/hello.cpp" 'Hello, relay'
wait_for 60 "fourth leg after the edit" legs_at_least 4
sleep 6
smoke_screenshot answer
kill -0 "$pid" 2>/dev/null || fail "qov exited after the turn"

smoke_close 1.1
echo "the agent turn ran through the relay"
