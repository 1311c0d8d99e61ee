# Steps shared by the window smoke tests, sourced by their scripts.
# Inside the display the caller sets `pid` (the program under test) and `out`
# (the output folder); smoke_find_window sets win, width, height, left, top.

# Exits 77 (skip) when the virtual display or the pointer driver is missing.
smoke_require_display_tools() {
  if ! command -v xvfb-run >/dev/null || ! command -v xdotool >/dev/null; then
    echo "xvfb-run or xdotool is not installed; skipping"
    exit 77
  fi
}

# Runs `bash <script> <args...>` under a fresh virtual display of 1280 x 800
# pixels times <scale>, after making the output folder; 77 (skip) without the
# display tools. No reset when a client leaves: the root window keeps its
# Xft.dpi setting. No key autorepeat: on a loaded machine a key xdotool holds
# past the repeat delay would type twice. Replaces the calling shell.
# usage: smoke_in_display <output folder> <scale> <script> [args...]
smoke_in_display() {
  smoke_require_display_tools
  mkdir -p "$1"
  local scale=$2
  shift 2
  exec xvfb-run -a -s "-noreset -r -screen 0 $((1280 * scale))x$((800 * scale))x24" bash "$@"
}

# A bench script runs itself again under a fresh display, once (<flag> is
# set there), with <args...> and a new output folder last; QOV_BASELINE is
# made absolute first. Inside the display it returns at once.
# usage: bench_in_display <flag variable> [args...]
bench_in_display() {
  local flag=$1
  shift
  [ -z "${!flag:-}" ] || return 0
  export "$flag"=1
  [ -z "${QOV_BASELINE:-}" ] || QOV_BASELINE=$(realpath "$QOV_BASELINE")
  local out
  out=$(mktemp -d)
  smoke_in_display "$out" 1 "$0" "$@" "$out"
}

# On standard error, so that a failure inside $(...) still shows.
fail() {
  echo "FAIL: $*" >&2
  [ -n "${pid:-}" ] && kill "$pid" 2>/dev/null
  exit 1
}

# Starts the demo relay, logging to <log>, with any further arguments; sets
# relay_pid and base (the address it listens on).
# usage: smoke_start_relay <relay program> <log> [args...]
smoke_start_relay() {
  local program=$1 log=$2
  shift 2
  "$program" --log "$log" "$@" >"$out/relay.out" 2>&1 &
  relay_pid=$!
  for _ in $(seq 100); do
    grep -q 'listening on' "$out/relay.out" 2>/dev/null && break
    sleep 0.1
  done
  base=$(sed -n 's/^listening on //p' "$out/relay.out")
  [ -n "$base" ] || fail "the demo relay did not start: $(cat "$out/relay.out")"
}

# The first window titled Qov and its inner geometry in pixels.
smoke_find_window() {
  win=$(timeout 60 xdotool search --sync --name '^Qov$' | head -1) || fail "no window titled Qov"
  local info until=$((SECONDS + 60))
  # Found once it exists, it may not be mapped yet: focusing it then fails.
  until info=$(xwininfo -id "$win") && grep -q 'Map State: IsViewable' <<<"$info"; do
    [ "$SECONDS" -lt "$until" ] || fail "window $win never became viewable"
    sleep 0.1
  done
  width=$(awk '/^ *Width:/{print $2}' <<<"$info")
  height=$(awk '/^ *Height:/{print $2}' <<<"$info")
  left=$(awk '/Absolute upper-left X:/{print $4}' <<<"$info")
  top=$(awk '/Absolute upper-left Y:/{print $4}' <<<"$info")
  echo "window $win: ${width}x${height} at ${left},${top}"
}

# usage: smoke_check_size <width> <height> <minimum width> <minimum height>
smoke_check_size() {
  [ "${width}x${height}" = "$1x$2" ] || fail "inner size ${width}x${height}, want $1x$2"
  local hints until=$((SECONDS + 30))
  # The hints may be set just after the window is mapped.
  until hints=$(xprop -id "$win" WM_NORMAL_HINTS) && grep -q "minimum size: $3 by $4" <<<"$hints"; do
    [ "$SECONDS" -lt "$until" ] || fail "minimum size hint missing: $hints"
    sleep 0.1
  done
}

smoke_ticks() { awk '{print $14 + $15}' "/proc/$pid/stat"; }

# Start-up (font files, the software renderer's shaders) takes a while on a
# loaded machine: wait for a quiet second, then measure CPU while nothing
# happens. A frame loop that never sleeps is busy in every window measured;
# a burst of start-up work that a loaded machine put off is over by the
# next one, so a window over the bound is measured again, twice at most.
# usage: smoke_idle_cpu <seconds to measure> <most ticks allowed>; sets
# idle_ticks.
smoke_idle_cpu() {
  local quiet before after hz
  hz=$(getconf CLK_TCK)
  for _ in 1 2 3; do
    quiet=""
    for _ in $(seq 20); do
      before=$(smoke_ticks)
      sleep 1
      if [ $(($(smoke_ticks) - before)) -le 5 ]; then quiet=1; break; fi
    done
    [ -n "$quiet" ] || fail "never idle after start-up"
    before=$(smoke_ticks)
    sleep "$1"
    after=$(smoke_ticks)
    idle_ticks=$((after - before))
    echo "idle CPU: $idle_ticks ticks of ${hz}/s over $1 s"
    [ "$idle_ticks" -le "$2" ] && return 0
  done
  fail "busy while idle"
}

# usage: smoke_screenshot <name>  (written as $out/<name>.png)
smoke_screenshot() {
  import -window root "$out/$1.png"
  echo "screenshot: $out/$1.png"
}

# Takes screenshots until the pixel at x,y (window coordinates) has the
# colour wanted, for up to 30 s; the last one is kept as $out/<name>.png.
# usage: smoke_wait_pixel <name> <x> <y> <colour>
smoke_wait_pixel() {
  local got="" until=$((SECONDS + 30))
  while :; do
    import -window root "$out/$1.png"
    got=$(convert "$out/$1.png" -format "%[pixel:p{$(($2 + left)),$(($3 + top))}]" info:)
    [ "$got" = "$4" ] && break
    [ "$SECONDS" -lt "$until" ] || fail "$1 at $2,$3: $got, want $4"
    sleep 0.2
  done
  echo "screenshot: $out/$1.png"
}

# Waits up to 30 s for a line matching <pattern> in <file>.
# usage: smoke_wait_line <file> <pattern> <what failed>
smoke_wait_line() {
  local until=$((SECONDS + 30))
  until grep -q "$2" "$1"; do
    [ "$SECONDS" -lt "$until" ] || fail "$3"
    sleep 0.1
  done
}

# Types "sh emit.sh" at the prompt (clicked before); the script stamps the
# time into ./wrote and runs <commands> once the window has settled (no
# change beyond the spinner's for <settle ms>) and the probe watches it.
# Prints the milliseconds from the stamp to the first changed picture.
# usage: smoke_time_output <probe> <settle ms> <commands>
smoke_time_output() {
  local probe=$1 settle=$2 probe_pid wrote
  rm -f started go wrote
  printf 'touch started\nwhile [ ! -e go ]; do sleep 0.05; done\ndate +%%s%%N > wrote\n%s\n' "$3" >emit.sh
  xdotool type --delay 10 "sh emit.sh"
  xdotool key Return
  for _ in $(seq 300); do
    [ -e started ] && break
    sleep 0.1
  done
  [ -e started ] || fail "sh emit.sh never started"
  for _ in $(seq 30); do
    "$probe" watch "$win" "$settle" 1 >/dev/null 2>&1 || break
  done
  "$probe" watch "$win" "$settle" 30 >"$out/shown" 2>"$out/probe.err" &
  probe_pid=$!
  smoke_wait_line "$out/probe.err" watching "the probe never took its picture"
  touch go
  wait "$probe_pid" || fail "the output never showed"
  wrote=$(cat wrote) || fail "the window changed before the child wrote"
  echo $((($(cat "$out/shown") - wrote) / 1000000))
}

# Close through the title bar's own close button: 26 x 26 points at 38
# points from the right edge, centred 20 points down. Waits for the program
# to leave with status 0.
# usage: smoke_close <pixels per point>
smoke_close() {
  local click_x click_y rc=0
  read -r click_x click_y < <(awk -v w="$width" -v p="$1" -v l="$left" -v t="$top" \
    'BEGIN { printf "%d %d\n", l + w - 25 * p, t + 20 * p }')
  xdotool mousemove "$click_x" "$click_y"
  # The button shows once a frame saw the pointer over it: click again
  # each second until the program leaves.
  for _ in $(seq 30); do
    xdotool click 1
    for _ in $(seq 10); do
      kill -0 "$pid" 2>/dev/null || break 2
      sleep 0.1
    done
  done
  kill -0 "$pid" 2>/dev/null && fail "still running after the close button"
  wait "$pid" || rc=$?
  pid=
  [ "$rc" = 0 ] || fail "exit status $rc"
  echo "closed with status 0"
}
