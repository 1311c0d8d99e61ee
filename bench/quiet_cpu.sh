#!/usr/bin/env bash
# CPU the window spends when little changes, in clock ticks per 10 s, under a
# virtual X display: the caret's first 10 s after a key, 10 s of a
# full-screen program at rest (`less` on a page of text, then `htop` between
# updates 5 s apart), then 10 s of a silent `sleep 30`, then 10 s of an agent
# pane's landing page at rest, then `less` and `htop` again, run inline in
# that agent pane. Runs each
# <repetitions> times (default 3) and prints every figure with the least and
# the median.
# Inline in an agent pane, before the inline run stopped asking for a frame
# every 33 ms, side by side at load 50 on 16 cores: less 861, 668 and htop
# 968, 804 ticks; after: less 24, 18 and htop 45, 43 (an agent pane at rest
# with no program takes about 20 of its own).
# The agent landing page, reached through the palette with the pointer
# outside the window, side by side in one run on 16 cores under a parallel
# test suite: 920, 903, 875 ticks before a held pointer stopped being taken
# back every frame and an unchanged frame stopped painting the whole window;
# 6, 5, 4 after (inline less 983 -> 2, htop 1095 -> 9; the caret's first
# 10 s of a terminal pane 4 in both).
# usage: bench/quiet_cpu.sh <qov> [repetitions]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../tests/support/x11_smoke.sh"
source "$here/figures.sh"
bench_in_display QOV_QUIET_CPU_DISPLAY "$1" "${2:-3}"
bin=$1
runs=$2
out=$3
pid=

# usage: ticks_over <seconds>: the program's ticks over that long.
ticks_over() {
  local before
  before=$(smoke_ticks)
  sleep "$1"
  echo $(($(smoke_ticks) - before))
}

# usage: summary <name> <figures...>
summary() {
  local name=$1
  shift
  echo "$name: $* (min $(min_of "$@"), median $(median_of "$@")) ticks of $(getconf CLK_TCK)/s per 10 s"
}

# usage: program_ticks <command>: 10 s of that full-screen program at rest, then q.
program_ticks() {
  xdotool type --delay 30 "$1"
  xdotool key Return
  sleep 2
  ticks_over 10
  xdotool key q
  sleep 1
}

caret=() pager=() monitor=() silent=() landing=() inline_pager=() inline_monitor=()
for _ in $(seq "$runs"); do
  rm -rf "$out/home" && mkdir -p "$out/home/work"
  seq 1 200 >"$out/home/work/page.txt"
  HOME="$out/home" XDG_DATA_HOME="$out/home/data" "$bin" "$out/home/work" >"$out/qov.log" 2>&1 &
  pid=$!
  smoke_find_window >/dev/null
  xdotool windowactivate --sync "$win" 2>/dev/null || xdotool windowfocus --sync "$win"
  xdotool mousemove $((left + width + 100)) $((top + height + 30))
  smoke_idle_cpu 2 400 >/dev/null
  xdotool key x BackSpace
  caret+=("$(ticks_over 10)")
  pager+=("$(program_ticks "less page.txt")")
  monitor+=("$(program_ticks "htop -d 50")")
  xdotool type --delay 30 "sleep 30"
  xdotool key Return
  sleep 1
  silent+=("$(ticks_over 10)")
  sleep 20
  xdotool key ctrl+p
  sleep 1
  xdotool type --delay 30 "New Agent Chat"
  sleep 0.5
  xdotool key Return
  sleep 2
  landing+=("$(ticks_over 10)")
  inline_pager+=("$(program_ticks "!less page.txt")")
  inline_monitor+=("$(program_ticks "!htop -d 50")")
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  pid=
done
summary "caret, first 10 s" "${caret[@]}"
summary "less at rest" "${pager[@]}"
summary "htop between updates" "${monitor[@]}"
summary "silent sleep 30" "${silent[@]}"
summary "agent landing page at rest" "${landing[@]}"
summary "less inline in an agent pane" "${inline_pager[@]}"
summary "htop inline in an agent pane" "${inline_monitor[@]}"
