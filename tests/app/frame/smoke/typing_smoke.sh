#!/usr/bin/env bash
# Keys typed fast into the real window all arrive: compose sequences, right
# after a command's Enter, right after quitting less and htop with q, after Ctrl+C stopped a
# running command, and after a flood of output. Keys the ending program never read come back to the
# prompt without running; Enter then runs them. Runs itself under a virtual X display; 77 (skip) without
# xvfb-run or xdotool.
# usage: typing_smoke.sh <program> <output folder>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../../support/x11_smoke.sh"
if [ -z "${QOV_TYPING_SMOKE_DISPLAY:-}" ]; then
  export QOV_TYPING_SMOKE_DISPLAY=1
  smoke_in_display "$2" 1 "$0" "$@"
fi
bin=$1
out=$(cd "$2" && pwd)
pid=
work="$out/home/work"

rm -rf "$out/home" && mkdir -p "$work"
export HOME="$out/home" XDG_DATA_HOME="$out/home/data"
unset APPDATA QOV_FAKE_UPDATE
"$bin" "$work" >"$out/qov.log" 2>&1 &
pid=$!
smoke_find_window
# The window may be found before it is mapped: focus it once it can be.
until xdotool windowactivate --sync "$win" 2>/dev/null || xdotool windowfocus --sync "$win" 2>/dev/null; do
  [ "$SECONDS" -lt 60 ] || fail "the window never took the focus"
  sleep 0.1
done

# Waits up to 30 s for the file. Once no command runs and the file is still
# missing, the line came back to the prompt unrun: one Enter runs it.
# usage: expect_file <name> <text> <what was typed>
# Polls for a hang, not for speed: a loaded machine takes a minute to style a
# flood before the next keys' command runs.
expect_file() {
  local entered=""
  for _ in $(seq 900); do
    [ -s "$work/$1" ] && break
    if [ -z "$entered" ] && ! pgrep -P "$pid" >/dev/null; then
      sleep 0.3
      [ -s "$work/$1" ] && break
      xdotool key Return
      entered=1
    fi
    sleep 0.1
  done
  local got
  got=$(cat "$work/$1" 2>/dev/null || true)
  [ "$got" = "$2" ] || { smoke_screenshot "lost_$1"; fail "$3: $1 holds '$got', want '$2'"; }
  echo "ok: $3"
}

# Keys of a text as key names, a line feed as Return: one xdotool call types
# them all at an even pace, so no start-up gap between calls hides a lost key.
# usage: keys_at <ms between keys> <text>
keys_at() {
  local names=() c i
  for ((i = 0; i < ${#2}; i++)); do
    c=${2:i:1}
    case $c in
      $'\n') names+=(Return) ;;
      ' ') names+=(space) ;;
      '>') names+=(greater) ;;
      '/') names+=(slash) ;;
      '-') names+=(minus) ;;
      '_') names+=(underscore) ;;
      '.') names+=(period) ;;
      *) names+=("$c") ;;
    esac
  done
  xdotool key --delay "$1" "${names[@]}"
}

# Whether a command of that name runs under the window, directly or under
# the shell that runs the command line.
program_runs() {
  local found parent grandparent
  for found in $(pgrep -x "$1"); do
    parent=$(ps -o ppid= -p "$found" | tr -d ' ' || true)
    grandparent=$(ps -o ppid= -p "$parent" 2>/dev/null | tr -d ' ' || true)
    if [ "$parent" = "$pid" ] || [ "$grandparent" = "$pid" ]; then return 0; fi
  done
  return 1
}

# usage: wait_for_program <name> [gone]: up to 30 s for it to run (or end).
wait_for_program() {
  for _ in $(seq 300); do
    if [ -z "${2:-}" ]; then program_runs "$1" && return 0; else program_runs "$1" || return 0; fi
    sleep 0.1
  done
  fail "$1 never ${2:-started}"
}

# The window is up once a first command typed into it has run.
keys_at 40 $'echo ready > ready\n'
expect_file ready ready "the first command typed into the new window"

# A compose sequence makes one character: the input method is open. The
# compose key is bound in the keymap, so xdotool need not remap one for it.
xmodmap -e "keycode 135 = Multi_key"
keys_at 40 'echo '
xdotool key --delay 40 Multi_key apostrophe e Multi_key quotedbl u
keys_at 40 $' > composed\n'
expect_file composed "éü" "a compose sequence typed into the window"

keys_at 10 $'true\necho abcdef > after_enter\n'
expect_file after_enter abcdef "typed at 10 ms right after Enter"

keys_at 10 $'echo one > first\necho two > second\n'
expect_file first one "first of two fast commands"
expect_file second two "second of two fast commands"

keys_at 40 $'less /etc/passwd\n'
wait_for_program less
sleep 0.5  # its first screen
smoke_screenshot less
keys_at 10 $'qecho abcdef > after_less\n'
expect_file after_less abcdef "typed at 10 ms right after quitting less"

if command -v htop >/dev/null; then
  keys_at 40 $'htop\n'
  wait_for_program htop
  sleep 0.5
  smoke_screenshot htop
  keys_at 10 $'qecho abcdef > after_htop\n'
  expect_file after_htop abcdef "typed at 10 ms right after quitting htop"
fi

keys_at 40 $'sleep 20\n'
wait_for_program sleep
xdotool key ctrl+c
wait_for_program sleep gone
keys_at 10 $'echo stopped > after_interrupt\n'
expect_file after_interrupt stopped "Ctrl+C stopped sleep 20 and the next command ran"
smoke_screenshot typed

# A flood scrolls the running block's header, spinner and all, far above the
# window; the window lives on and takes keys after it.
keys_at 40 $'seq 1 400000\n'
wait_for_program seq gone
keys_at 10 $'echo flooded > after_flood\n'
expect_file after_flood flooded "the window lived through a flood and took keys after it"

kill "$pid" 2>/dev/null || true
wait "$pid" 2>/dev/null || true
echo "all typed keys arrived"
