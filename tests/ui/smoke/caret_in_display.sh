#!/usr/bin/env bash
# The caret's blink in the real window (see caret_main.cpp): after a key it
# is seen hidden and shown without the field's frames running again, and
# once it stands still the picture equals one painted whole.
set -euo pipefail
source "$(dirname "$0")/../../support/x11_smoke.sh"
bin=$1
out=$2
pid=

"$bin" >"$out/caret.log" &
pid=$!
smoke_find_window

# Asks the probe to paint the window whole and keeps what it shows then.
# usage: repaint_whole <name>  (written as $out/<name>.png)
repaints=0
repaint_whole() {
  kill -USR1 "$pid"
  repaints=$((repaints + 1))
  local until=$((SECONDS + 30))
  until [ "$(grep -c '^repainted' "$out/caret.log")" -ge "$repaints" ]; do
    [ "$SECONDS" -lt "$until" ] || fail "no repaint on request"
    sleep 0.1
  done
  sleep 0.5
  import -window "$win" "$out/$1.png"
}

# Resized, the window settles on its whole picture at the new size: a driver
# may size the window's buffer anew only at a swap, after the first picture.
for size in "600 400" "900 600"; do
  xdotool windowsize "$win" $size
  smoke_idle_cpu 1 30 >/dev/null
  import -window "$win" "$out/resized.png"
  repaint_whole resized-whole
  # The field is left out: its caret blinks meanwhile.
  for picture in resized resized-whole; do
    convert "$out/$picture.png" -fill black -draw "rectangle 40,40 440,240" "$out/$picture.png"
  done
  differing=$(compare -metric AE "$out/resized.png" "$out/resized-whole.png" "$out/resized-difference.png" 2>&1 || true)
  [ "$differing" = 0 ] || fail "at $size, $differing pixels differ from a whole repaint (see $out/resized-difference.png)"
  echo "at $size the picture equals a whole repaint"
done
xdotool windowactivate --sync "$win" 2>/dev/null || xdotool windowfocus --sync "$win"
xdotool mousemove $((left + width + 100)) $((top + height + 30))
smoke_wait_line "$out/caret.log" "caret [0-9]" "the field never took the focus"
smoke_idle_cpu 2 60 >/dev/null
xdotool type x
smoke_wait_line "$out/caret.log" "text x$" "the key never reached the field"
sleep 0.5  # the frames that settle the input
read -r frames_before caret_x caret_y < <(tail -1 "$out/caret.log" | awk '{print $2, $4, $5}')

# The caret's pixel takes two colours while it blinks.
caret_pixel() {
  import -window root "$out/blink.png"
  convert "$out/blink.png" -format "%[pixel:p{$((caret_x + left)),$((caret_y + top))}]" info:
}
first=$(caret_pixel) other= started=$SECONDS
while [ $((SECONDS - started)) -lt 8 ] && [ -z "$other" ]; do
  pixel=$(caret_pixel)
  [ "$pixel" = "$first" ] || other=$pixel
  sleep 0.1
done
[ -n "$other" ] || fail "the caret did not blink: $first at $caret_x,$caret_y all along"
echo "the caret blinks: $first and $other"

# Ten seconds after the key it stands still, shown.
sleep $((12 - (SECONDS - started)))
frames_after=$(awk '/^frame/{n=$2} END{print n}' "$out/caret.log")
echo "frames while the caret blinked: $((frames_after - frames_before))"
[ $((frames_after - frames_before)) -le 2 ] || fail "the blink ran $((frames_after - frames_before)) frames"
import -window "$win" "$out/after-blink.png"
repaint_whole painted-whole
differing=$(compare -metric AE "$out/after-blink.png" "$out/painted-whole.png" "$out/difference.png" 2>&1 || true)
[ "$differing" = 0 ] || fail "$differing pixels differ from a whole repaint (see $out/difference.png)"
echo "the blinked picture equals a whole repaint"
kill "$pid"
wait "$pid" 2>/dev/null || true
