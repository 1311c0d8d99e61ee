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

smoke_close "$(awk -v z="$zoom" -v s="$scale" 'BEGIN { print z * s }')"
[ -s "$out/data/toolkit_state.ini" ] || fail "toolkit state not written on close"
cat "$out/smoke.log"
