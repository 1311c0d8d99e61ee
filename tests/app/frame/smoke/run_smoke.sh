#!/usr/bin/env bash
# Runs the window smoke test under a virtual X display; 77 (skip) without
# xvfb-run. usage: run_smoke.sh <program> <output folder>
set -euo pipefail
if ! command -v xvfb-run >/dev/null || ! command -v xdotool >/dev/null; then
  echo "xvfb-run or xdotool is not installed; skipping"
  exit 77
fi
mkdir -p "$2"
exec xvfb-run -a -s "-screen 0 1280x800x24" bash "$(dirname "$0")/in_display.sh" "$1" "$2"
