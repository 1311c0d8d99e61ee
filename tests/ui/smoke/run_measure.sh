#!/usr/bin/env bash
# Measures the real program under a virtual X display and prints the figures:
# start-up beside xterm, idle CPU with the pointer inside and outside the
# window, CPU while a silent command runs, and output latency.
# usage: run_measure.sh <qov> <frame_probe> <output folder>; 77 (skip) without
# xvfb-run or xdotool.
set -euo pipefail
source "$(dirname "$0")/../../support/x11_smoke.sh"
smoke_in_display "$3" 1 "$(dirname "$0")/measure_in_display.sh" "$1" "$2" "$3"
