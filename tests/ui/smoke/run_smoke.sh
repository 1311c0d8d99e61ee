#!/usr/bin/env bash
# Runs the smoke window under a virtual X display; 77 (skip) without xvfb-run.
# usage: run_smoke.sh <qov_ui_smoke> <output folder> [desktop scale: 1 or 2]
set -euo pipefail
source "$(dirname "$0")/../../support/x11_smoke.sh"
scale=${3:-1}
smoke_in_display "$2" "$scale" "$(dirname "$0")/in_display.sh" "$1" "$2" "$scale"
