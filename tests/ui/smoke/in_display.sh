#!/usr/bin/env bash
# The checks inside the virtual display (see run_smoke.sh).
set -euo pipefail
source "$(dirname "$0")/../../support/x11_smoke.sh"
bin=$1
out=$2
scale=${3:-1}   # the desktop's pixels per point, told through Xft.dpi
pid=

# A zoom of 1.25 checks that pointer positions are scaled into points.
zoom=1.25
xprop -root -f RESOURCE_MANAGER 8s -set RESOURCE_MANAGER "Xft.dpi:	$((96 * scale))"
rm -rf "$out/data"
"$bin" "$out/data" "$zoom" >"$out/smoke.log" &
pid=$!
smoke_find_window
smoke_check_size $((1000 * scale)) $((680 * scale)) $((560 * scale)) $((400 * scale))
xprop -id "$win" -notype 32c _NET_WM_ICON | grep -q "^_NET_WM_ICON = 256, 256," || fail "window icon missing"

# Generous bound for a slow machine; a busy loop would use all 300.
smoke_idle_cpu 3 30

grep -q "woken by a background thread" "$out/smoke.log" || fail "wake_ui did not bring a frame"

smoke_screenshot smoke

pixels_per_point=$(awk -v z="$zoom" -v s="$scale" 'BEGIN { print z * s }')
smoke_close "$pixels_per_point"
[ -s "$out/data/toolkit_state.ini" ] || fail "toolkit state not written on close"

# Starts the window again on the same data, keeps its settled picture (the
# window alone, the pointer outside it) as $out/<name>.png and closes it.
# usage: run_again <name>
run_again() {
  xdotool mousemove $((1280 * scale - 2)) $((800 * scale - 2))
  "$bin" "$out/data" "$zoom" >"$out/$1.log" &
  pid=$!
  smoke_find_window
  smoke_wait_line "$out/$1.log" "woken by a background thread" "$1: the window never settled"
  import -window root -crop "${width}x${height}+${left}+${top}" +repage "$out/$1.png"
  smoke_close "$pixels_per_point"
}

# The shader program is linked from the driver's binary the first run kept;
# a binary the driver refuses is compiled anew, drawn the same, and replaced.
kept="$out/data/toolkit_program.bin"
[ "$(head -n 1 "$kept")" = "qov toolkit program 1" ] || fail "the shader program was not kept"
[ "$(stat -c %a "$kept")" = 600 ] || fail "the kept program is readable by others: $(stat -c %a "$kept")"
# A rewrite renames a new file over it: another inode.
good=$(stat -c %i "$kept")
run_again from_kept
[ "$(stat -c %i "$kept")" = "$good" ] || fail "the kept program was not taken"
printf 'damaged' | dd of="$kept" bs=1 seek=$(($(stat -c %s "$kept") - 16)) conv=notrunc status=none
damaged=$(sha1sum <"$kept")
run_again from_source
until=$((SECONDS + 30))
while [ "$(sha1sum <"$kept")" = "$damaged" ]; do
  [ "$SECONDS" -lt "$until" ] || fail "a program the driver refused was not kept anew"
  sleep 0.1
done
[ "$(head -n 1 "$kept")" = "qov toolkit program 1" ] || fail "the program kept anew is not one"
differing=$(compare -metric AE "$out/from_kept.png" "$out/from_source.png" null: 2>&1) ||
  fail "the kept program draws otherwise: $differing pixels differ"
# A link in its place redirects nothing: the file it points at stays.
printf 'not ours\n' >"$out/elsewhere"
rm -f "$kept"
ln -s "$out/elsewhere" "$kept"
run_again through_link
until=$((SECONDS + 30))
while [ -L "$kept" ]; do
  [ "$SECONDS" -lt "$until" ] || fail "the link in the kept program's place was never replaced"
  sleep 0.1
done
[ "$(cat "$out/elsewhere")" = "not ours" ] || fail "keeping the program wrote through a link"
[ "$(head -n 1 "$kept")" = "qov toolkit program 1" ] || fail "the program kept in the link's place is not one"
echo "kept shader program: taken, a damaged one and a link replaced; pictures equal"
cat "$out/smoke.log"
