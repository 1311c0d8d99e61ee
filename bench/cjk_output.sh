#!/usr/bin/env bash
# Output of characters never drawn before, in a real window under one virtual
# X display: the child stamps the time and writes four lines of 16 ideographs
# none of the window drew before; the probe notes when the window first
# shows them. The frame that meets them builds the font atlas again, so this
# is what a run of CJK text costs. Each window takes <emits> such writes
# (default 6; the first also reads the CJK face), <runs> windows each
# (default 4), taking turns with QOV_BASELINE's when it names another build.
# Prints every figure with the least and the median, the first write apart.
# usage: [QOV_BASELINE=<older qov>] bench/cjk_output.sh <qov> <frame_probe> [runs] [emits]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../tests/support/x11_smoke.sh"
source "$here/figures.sh"
bench_in_display QOV_CJK_BENCH_DISPLAY "$(realpath "$1")" "$(realpath "$2")" "${3:-4}" "${4:-6}"
bin=$1
probe=$2
runs=$3
emits=$4
out=$5
zoom=1.1  # the default settings' zoom
pid=

mkdir -p "$out/home/work"
export HOME="$out/home" XDG_DATA_HOME="$out/home/data"
unset APPDATA QOV_FAKE_UPDATE
cd "$out/home/work"

# usage: cjk_lines <first codepoint>: four lines of 16 ideographs from there.
cjk_lines() {
  python3 -c 'import sys; c = int(sys.argv[1]); print("\n".join("".join(chr(c + 16 * l + i) for i in range(16)) for l in range(4)))' "$1"
}

# usage: one_window <program> <tag>; appends "first rest…" latencies to $out/<tag>.
one_window() {
  local program=$1 tag=$2 figures="" next=$((0x4E00))
  rm -rf "$HOME/.config" "$HOME/data"
  "$program" "$out/home/work" >"$out/$tag.log" 2>&1 &
  pid=$!
  smoke_find_window
  xdotool windowactivate --sync "$win" 2>/dev/null || xdotool windowfocus --sync "$win"
  # The prompt runs along the bottom of the pane, 21 points up.
  xdotool mousemove $((left + width * 2 / 3)) "$(awk -v t="$top" -v h="$height" -v z="$zoom" 'BEGIN { printf "%d", t + h - 21 * z }')"
  sleep 2
  xdotool click 1
  for e in $(seq "$emits"); do
    cjk_lines "$next" >text
    next=$((next + 64))
    figures+=" $(smoke_time_output "$probe" 2000 "cat text")"
  done
  smoke_screenshot "$tag"
  smoke_close "$zoom"
  echo "$figures" >>"$out/$tag.figures"
}

# usage: summary <name> <figures...>
summary() {
  local name=$1
  shift
  printf '%-28s min %5s  median %5s ms   (%s)\n' "$name" "$(min_of "$@")" "$(median_of "$@")" "$*"
}

for run in $(seq "$runs"); do
  [ -z "${QOV_BASELINE:-}" ] || one_window "$QOV_BASELINE" baseline
  one_window "$bin" qov
done
for tag in qov baseline; do
  [ -e "$out/$tag.figures" ] || continue
  mapfile -t firsts < <(awk '{print $1}' "$out/$tag.figures")
  mapfile -t rest < <(awk '{for (i = 2; i <= NF; ++i) print $i}' "$out/$tag.figures")
  summary "$tag, first write" "${firsts[@]}"
  summary "$tag, later writes" "${rest[@]}"
done
echo "screenshots: $out/qov.png $out/baseline.png"
