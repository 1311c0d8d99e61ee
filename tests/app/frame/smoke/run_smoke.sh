#!/usr/bin/env bash
# Runs the window smoke test under a virtual X display; 77 (skip) without
# xvfb-run. usage: run_smoke.sh <program> <output folder>
set -euo pipefail
source "$(dirname "$0")/../../../support/x11_smoke.sh"
smoke_in_display "$2" 1 "$(dirname "$0")/in_display.sh" "$1" "$2"
