#!/usr/bin/env bash
# Start-up beside a reference terminal (st where installed, else xterm;
# QOV_REFERENCE names another) under one virtual X display: exec to the first
# frame with more than one colour, the two programs taking turns <runs> times
# (default 10), each first run only filling the caches. Then qov's resident
# memory at rest (after <rest> seconds, default 5), split into the GL
# driver's libraries and the program's own. Prints every figure with the
# least and the median. With QOV_BASELINE naming another build of qov, that
# one takes its turn too (before and after in one run). Last, how many shared
# libraries each maps before main.
# usage: [QOV_BASELINE=<older qov>] bench/startup.sh <qov> <frame_probe> [runs] [rest seconds]
#   e.g. bench/startup.sh build/qov build/tests/ui/smoke/qov_frame_probe 10
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../tests/support/x11_smoke.sh"
source "$here/figures.sh"
bench_in_display QOV_STARTUP_BENCH_DISPLAY "$(realpath "$1")" "$(realpath "$2")" "${3:-10}" "${4:-5}"
bin=$1
probe=$2
runs=$3
rest=$4
out=$5

reference=${QOV_REFERENCE:-$(command -v st >/dev/null && echo st || echo xterm)}
command -v "$reference" >/dev/null || { echo "$reference is not installed"; exit 1; }
mkdir -p "$out/home/work"
export HOME="$out/home" XDG_DATA_HOME="$out/home/data"
unset APPDATA QOV_FAKE_UPDATE
cd "$out/home/work"

# usage: field <name> <probe line>
field() { sed -n "s/.*$1=\([0-9.-]*\).*/\1/p" <<<"$2"; }

# usage: summary <name> <unit> <figures...>
summary() {
  local name=$1 unit=$2
  shift 2
  printf '%-24s min %6s  median %6s %s   (%s)\n' "$name" "$(min_of "$@")" "$(median_of "$@")" "$unit" "$*"
}

# A short rest for the discarded first runs.
"$probe" start 1 "$bin" "$out/home/work" >/dev/null || echo "qov showed no first frame"
"$probe" start 1 "$reference" >/dev/null 2>&1 || echo "$reference showed no first frame"

qov_ms=() reference_ms=() ratio=() rss=() driver=() own=() base_ms=() base_rss=() base_own=()
for _ in $(seq "$runs"); do
  if [ -n "${QOV_BASELINE:-}" ]; then
    line=$("$probe" start "$rest" "$QOV_BASELINE" "$out/home/work") || echo "baseline: no first frame: $line"
    base_ms+=("$(field first_frame_ms "$line")")
    base_rss+=("$(field rss_mb "$line")")
    base_own+=("$(field own_mb "$line")")
  fi
  line=$("$probe" start "$rest" "$bin" "$out/home/work") || echo "qov: no first frame: $line"
  qov_ms+=("$(field first_frame_ms "$line")")
  rss+=("$(field rss_mb "$line")")
  driver+=("$(field gl_driver_mb "$line")")
  own+=("$(field own_mb "$line")")
  line=$("$probe" start 1 "$reference" 2>/dev/null) || echo "$reference: no first frame: $line"
  reference_ms+=("$(field first_frame_ms "$line")")
  ratio+=("$(awk -v q="${qov_ms[-1]}" -v r="${reference_ms[-1]}" 'BEGIN { printf "%.2f", (r > 0 ? q / r : -1) }')")
done

echo "exec to first frame, $runs runs each, taking turns:"
summary "qov" ms "${qov_ms[@]}"
summary "$reference" ms "${reference_ms[@]}"
summary "qov / $reference, per round" x "${ratio[@]}"
[ -z "${QOV_BASELINE:-}" ] || summary "qov baseline" ms "${base_ms[@]}"
echo "qov resident after $rest s:"
summary "all" MB "${rss[@]}"
summary "GL driver's libraries" MB "${driver[@]}"
summary "the program's own" MB "${own[@]}"
if [ -n "${QOV_BASELINE:-}" ]; then
  summary "baseline, all" MB "${base_rss[@]}"
  summary "baseline, its own" MB "${base_own[@]}"
fi
# usage: start_libraries <program>: how many shared libraries the loader maps before main
start_libraries() { LD_TRACE_LOADED_OBJECTS=1 "$1" | grep -c '=>'; }
echo "shared libraries mapped before main: qov $(start_libraries "$bin")" \
  "${QOV_BASELINE:+baseline $(start_libraries "$QOV_BASELINE")}"
