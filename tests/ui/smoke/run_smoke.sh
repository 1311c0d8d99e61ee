#!/usr/bin/env bash
# Runs the smoke window under a virtual X display; 77 (skip) without xvfb-run.
# usage: run_smoke.sh <qov_ui_smoke> <output folder> [desktop scale: 1 or 2]
set -euo pipefail
source "$(dirname "$0")/../../support/x11_smoke.sh"
smoke_require_display_tools
mkdir -p "$2"
scale=${3:-1}
# No reset when a client leaves: the root window keeps the Xft.dpi setting.
exec xvfb-run -a -s "-noreset -screen 0 $((1280 * scale))x$((800 * scale))x24" \
  bash "$(dirname "$0")/in_display.sh" "$1" "$2" "$scale"
