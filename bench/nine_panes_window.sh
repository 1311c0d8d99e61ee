#!/usr/bin/env bash
# Nine panes flooding at once in the real window under software GL (Mesa's
# llvmpipe): a 3 x 3 tab configuration whose panes each cat the same 20 MB of
# coloured text (a colour change every word: the eight basic colours, the
# 256-colour cube, truecolor, some backgrounds), at 1920 x 1040 and at the
# opening size 1000 x 680. A frame runs from its start (prepare_frame) to the
# next wait for events (glfwWaitEvents, glfwWaitEventsTimeout or
# glfwPollEvents), timed with perf's uprobes (as root). Prints per round the
# frames, the median, the 90th percentile and the longest, then min / median over the rounds.
# With QOV_BASELINE naming another qov, the two take turns each round and
# the ratios (this one over the baseline) are printed beside. First, the
# frames an idle full-screen program brings in 10 s.
# usage: [QOV_BASELINE=<older qov>] bench/nine_panes_window.sh [build] [display] [rounds]
# (SHOT=<prefix> keeps a screenshot of each flood's middle, PROFILE=<prefix>
# a call-graph profile of each flood, recorded with PROFILE_ARGS, default -g)
# Measured side by side with the build before it (four rounds each, the
# shared 16-core machine at load 11 to 28, which moved every figure more
# than the change; a flood lasts 2 to 4 s, as a block keeps 1 MB). Damage
# in one pass, up to sixteen rectangles, and hidden fills dropped: at
# 1920 x 1040 median frame 14.6/16.6 ms (min/median of the rounds) against
# 18.2/18.9, ratio 0.77/0.87; at 1000 x 680 5.7/6.1 against 5.9/6.8, ratio
# 0.78/0.78. The longest frames moved either way (ratios 0.10 to 2.7): they
# are the frame that opens the tab (nine shells started) and those that
# paint everything after the atlas grew, waiting on the renderer's threads.
# With each cut drawing only the triangles that may touch it: 1920 x 1040
# median ratio 0.89/0.97, 90th percentile 0.75/0.87; 1000 x 680 median
# 0.71/0.74, 90th percentile 0.42/0.60, longest 0.32/0.42. The idle
# full-screen program (less at rest): no frame in 10 s before or after.
set -euo pipefail
source "$(dirname "$0")/figures.sh"
build=$(realpath "${1:-build}")
display=${2:-91}
rounds=${3:-3}
qov=$build/app/qov
[ -n "${QOV_BASELINE:-}" ] && QOV_BASELINE=$(realpath "$QOV_BASELINE")
out=$(mktemp -d /tmp/qov-nine.XXXXXX)
export LIBGL_ALWAYS_SOFTWARE=1 GALLIUM_DRIVER=llvmpipe DISPLAY=":$display" QOV_DISABLE_CONVO_SYNC=1
unset XDG_DATA_HOME XDG_CONFIG_HOME XDG_STATE_HOME APPDATA
Xvfb ":$display" -noreset -r -screen 0 1920x1080x24 >/dev/null 2>&1 &
xvfb=$!
pid= perf_pid= probes=()
cleanup() {
  [ -n "$perf_pid" ] && kill -INT "$perf_pid" 2>/dev/null
  [ -n "$pid" ] && kill "$pid" 2>/dev/null
  kill "$xvfb" 2>/dev/null
  local p
  for p in "${probes[@]}"; do perf probe -q -d "probe_qov:$p*" 2>/dev/null; done
  rm -rf "$out"
}
trap cleanup EXIT
for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done

# 20 MB of words, each in a colour of its own, lines of 30 to 160 columns.
python3 - "$out/flood.txt" <<'EOF'
import sys
words = "lorem ipsum dolor sit amet consectetur adipiscing elit sed do eiusmod tempor".split()
state, size, parts, line = 12345, 0, [], 0
def rand(n):
    global state
    state = (state * 6364136223846793005 + 1442695040888963407) % (1 << 64)
    return (state >> 33) % n
while size < 20 * 1024 * 1024:
    width, text = 30 + rand(130), []
    used = 0
    while used < width:
        kind, word = rand(5), words[rand(len(words))]
        if kind == 0: sgr = "\x1b[%dm" % (31 + rand(7))
        elif kind == 1: sgr = "\x1b[38;5;%dm" % rand(256)
        elif kind == 2: sgr = "\x1b[38;2;%d;%d;%dm" % (rand(256), rand(256), rand(256))
        elif kind == 3: sgr = "\x1b[1;38;5;%d;48;5;%dm" % (rand(256), rand(256))
        else: sgr = "\x1b[0;48;2;%d;%d;%dm" % (rand(96), rand(96), rand(96))
        text.append(sgr + word)
        used += len(word) + 1
    piece = " ".join(text) + "\x1b[0m\n"
    parts.append(piece)
    size += len(piece)
open(sys.argv[1], "w").write("".join(parts))
EOF

# The functions of <binary> a frame starts and waits with.
symbols() {
  nm "$1" | awk '($2 == "T" || $2 == "t") && ($3 ~ /^_ZN3qov2ui6detail13prepare_frameE[^.]*$/ || $3 == "glfwWaitEvents" ||
                 $3 == "glfwWaitEventsTimeout" || $3 == "glfwPollEvents") { print $3 }'
}

# usage: add_probes <binary> <tag>: probes named <tag>_start and <tag>_wait*.
add_probes() {
  local n=0 s
  probes+=("$2")
  perf probe -q -d "probe_qov:$2*" 2>/dev/null || true
  for s in $(symbols "$1"); do
    case $s in
      _ZN3qov*) perf probe -q -x "$1" -a "$2_start=$s" ;;
      *) perf probe -q -x "$1" -a "$2_wait$((n++))=$s" ;;
    esac
  done
}

# usage: flood <binary> <tag> <width> <height>: prints "<frames> <median ms> <90th percentile ms> <longest ms>".
flood() {
  local bin=$1 tag=$2 home=$out/home
  rm -rf "$home" && mkdir -p "$home/work" "$home/.qov/tab_configs" "$home/done"
  {
    echo 'name = "Nine floods"'
    echo '[[panes]]'
    echo 'id = "root"'
    echo 'split = "horizontal"'
    echo 'children = ["c0", "c1", "c2"]'
    for c in 0 1 2; do
      echo '[[panes]]'
      echo "id = \"c$c\""
      echo 'split = "vertical"'
      echo "children = [\"p${c}0\", \"p${c}1\", \"p${c}2\"]"
      for r in 0 1 2; do
        echo '[[panes]]'
        echo "id = \"p$c$r\""
        echo "commands = [\"cat $out/flood.txt; touch $home/done/$c$r\"]"
      done
    done
  } >"$home/.qov/tab_configs/nine.toml"
  printf '%s' "$home/.qov/tab_configs/nine.toml" >"$home/.qov/default_tab_config"
  (cd "$home/work" && HOME=$home exec "$bin" "$home/work" >"$out/qov.log" 2>&1) &
  pid=$!
  local win
  win=$(timeout 60 xdotool search --sync --pid "$pid" --name '^Qov$' | head -1)
  xdotool windowsize --sync "$win" "$3" "$4" 2>/dev/null || xdotool windowsize "$win" "$3" "$4"
  xdotool windowactivate --sync "$win" 2>/dev/null || xdotool windowfocus --sync "$win"
  sleep 3
  perf record -q -a -e "probe_qov:${tag}_*" -o "$out/frames.perf" 2>/dev/null &
  perf_pid=$!
  local profile_pid=
  if [ -n "${PROFILE:-}" ]; then
    perf record -q ${PROFILE_ARGS:--g} -p "$pid" -o "$PROFILE.$tag.$3x$4.perf" 2>/dev/null &
    profile_pid=$!
  fi
  sleep 1
  xdotool key ctrl+t
  local started=$SECONDS shot=
  while [ "$(ls "$home/done" | wc -l)" -lt 9 ] && [ $((SECONDS - started)) -lt 180 ]; do
    if [ -n "${SHOT:-}" ] && [ -z "$shot" ] && [ $((SECONDS - started)) -ge 2 ]; then
      shot=$SHOT.$tag.$3x$4.png
      import -window root "$shot"
    fi
    sleep 0.2
  done
  echo "  floods ended $((SECONDS - started)) s after the tab opened" >&2
  sleep 1
  [ -n "$profile_pid" ] && { kill -INT "$profile_pid"; wait "$profile_pid" 2>/dev/null || true; }
  kill -INT "$perf_pid"
  wait "$perf_pid" 2>/dev/null || true
  perf_pid=
  [ -n "${PROFILE:-}" ] && cp "$out/frames.perf" "$PROFILE.$tag.$3x$4.frames.perf"
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null || true
  pid=
  [ -n "${QOV_DAMAGE_DEBUG:-}" ] && cp "$out/qov.log" "/tmp/frames-qov-$tag-$3.log"
  [ "$(ls "$home/done" | wc -l)" -eq 9 ] || echo "  (only $(ls "$home/done" | wc -l) of 9 floods ended in 180 s)" >&2
  perf script -i "$out/frames.perf" -F time,event 2>/dev/null | awk '
    /_start:/ { start = $1 + 0; next }
    /_wait[0-9]*:/ && start { print ($1 - start) * 1000; start = 0 }' | sort -g | awk '
    { ms[NR] = $1 } END { if (NR) printf "%d %.1f %.1f %.1f\n", NR, ms[int((NR + 1) / 2)], ms[int((NR * 9 + 9) / 10)], ms[NR]; else print "0 0 0 0" }'
}

# usage: summary <label> <figures...>: min / median of the figures.
summary() {
  local label=$1
  shift
  printf '  %-34s min %7s  median %7s   (%s)\n' "$label" "$(min_of "$@")" "$(median_of "$@")" "$*"
}

# usage: idle_ticks <binary> <tag>: the frames a full-screen program at rest
# (less over a page) brings in 10 s, at full screen.
idle_ticks() {
  local bin=$1 tag=$2 home=$out/home
  rm -rf "$home" && mkdir -p "$home/work"
  seq 1 200 >"$home/work/page.txt"
  (cd "$home/work" && HOME=$home exec "$bin" "$home/work" >"$out/qov.log" 2>&1) &
  pid=$!
  local win
  win=$(timeout 60 xdotool search --sync --pid "$pid" --name '^Qov$' | head -1)
  xdotool windowsize --sync "$win" 1920 1040 2>/dev/null || xdotool windowsize "$win" 1920 1040
  xdotool windowactivate --sync "$win" 2>/dev/null || xdotool windowfocus --sync "$win"
  xdotool mousemove 100 1000
  sleep 3
  xdotool type --delay 40 "less page.txt"
  xdotool key Return
  sleep 3
  perf record -q -a -e "probe_qov:${tag}_start" -o "$out/idle.perf" 2>/dev/null &
  perf_pid=$!
  sleep 10
  kill -INT "$perf_pid"
  wait "$perf_pid" 2>/dev/null || true
  perf_pid=
  [ -n "${SHOT:-}" ] && import -window root "$SHOT.$tag.idle.png"
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null || true
  pid=
  perf script -i "$out/idle.perf" -F event 2>/dev/null | grep -c _start || true
}

add_probes "$qov" "nine$$"
[ -n "${QOV_BASELINE:-}" ] && add_probes "$QOV_BASELINE" "base$$"
echo "load: $(uptime | sed 's/.*load average: //')"
[ -n "${QOV_BASELINE:-}" ] && echo "idle full-screen program, baseline: $(idle_ticks "$QOV_BASELINE" "base$$") frames in 10 s"
echo "idle full-screen program: $(idle_ticks "$qov" "nine$$") frames in 10 s"
for size in 1920x1040 1000x680; do
  w=${size%x*} h=${size#*x}
  worst=() median=() tail=() base_worst=() base_median=() base_tail=() worst_ratio=() median_ratio=() tail_ratio=()
  for round in $(seq "$rounds"); do
    if [ -n "${QOV_BASELINE:-}" ]; then
      read -r n med p90 top < <(flood "$QOV_BASELINE" "base$$" "$w" "$h")
      echo "$size round $round baseline: $n frames, median $med ms, 90th percentile $p90 ms, longest $top ms"
      base_worst+=("$top") base_median+=("$med") base_tail+=("$p90")
    fi
    read -r n med p90 top < <(flood "$qov" "nine$$" "$w" "$h")
    echo "$size round $round: $n frames, median $med ms, 90th percentile $p90 ms, longest $top ms"
    worst+=("$top") median+=("$med") tail+=("$p90")
    if [ -n "${QOV_BASELINE:-}" ]; then
      worst_ratio+=("$(awk -v a="$top" -v b="${base_worst[-1]}" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')")
      median_ratio+=("$(awk -v a="$med" -v b="${base_median[-1]}" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')")
      tail_ratio+=("$(awk -v a="$p90" -v b="${base_tail[-1]}" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')")
    fi
  done
  echo "$size over $rounds rounds (load $(uptime | sed 's/.*load average: //')):"
  summary "longest frame ms" "${worst[@]}"
  summary "median frame ms" "${median[@]}"
  summary "90th percentile frame ms" "${tail[@]}"
  if [ -n "${QOV_BASELINE:-}" ]; then
    summary "baseline longest frame ms" "${base_worst[@]}"
    summary "baseline median frame ms" "${base_median[@]}"
    summary "baseline 90th percentile ms" "${base_tail[@]}"
    summary "longest, this / baseline" "${worst_ratio[@]}"
    summary "median, this / baseline" "${median_ratio[@]}"
    summary "90th percentile, this / base" "${tail_ratio[@]}"
  fi
done
