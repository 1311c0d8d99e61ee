#!/usr/bin/env bash
# Inside the virtual display (see fleet_smoke.sh): for each theme, hover the
# done worker's row for its card, click it to bring its tab forward, click
# the lead row to go back, and close the window.
set -euo pipefail
source "$(dirname "$0")/../../../support/x11_smoke.sh"
bin=$1
out=$(cd "$2" && pwd)
pid=
zoom=1.1

# The lead row's inverted fill, and the done worker's row fill unselected,
# selected after its click, and unselected again once the lead is clicked.
declare -A lead_fill=([dark]="srgb(234,234,234)" [light]="srgb(23,24,27)")
declare -A row_fill=([dark]="srgb(26,26,26)" [light]="srgb(237,237,239)")
declare -A row_selected=([dark]="srgb(46,46,46)" [light]="srgb(223,225,230)")
for theme in dark light; do
  rm -rf "$out/home" && mkdir -p "$out/home/.qov"
  export HOME="$out/home" XDG_DATA_HOME="$out/home/data"
  unset APPDATA QOV_FAKE_UPDATE
  printf '{"theme": "%s"}\n' "$theme" >"$out/home/.qov/settings.json"
  "$bin" >"$out/fleet-$theme.log" 2>&1 &
  pid=$!
  smoke_find_window
  smoke_wait_pixel "fleet-$theme" 378 56 "${lead_fill[$theme]}"
  smoke_wait_pixel "fleet-$theme" 588 56 "${row_fill[$theme]}"
  xdotool mousemove $((left + 555)) $((top + 62))
  sleep 1
  smoke_screenshot "fleet-$theme-hover"
  xdotool click 1
  smoke_wait_pixel "fleet-$theme-clicked" 588 56 "${row_selected[$theme]}"
  xdotool mousemove $((left + 330)) $((top + 62))
  sleep 0.5
  xdotool click 1
  smoke_wait_pixel "fleet-$theme-back" 588 56 "${row_fill[$theme]}"
  smoke_close "$zoom"
done
