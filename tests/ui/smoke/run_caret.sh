#!/usr/bin/env bash
# Runs the caret checks under a virtual X display; 77 (skip) without xvfb-run.
# usage: run_caret.sh <qov_ui_caret_probe> <output folder>
set -euo pipefail
source "$(dirname "$0")/../../support/x11_smoke.sh"
smoke_in_display "$2" 1 "$(dirname "$0")/caret_in_display.sh" "$1" "$2"
