#!/usr/bin/env bash
# Runs the window config probe under a virtual X display; 77 (skip) without xvfb-run.
# usage: run_window_config.sh <qov_window_config_probe> <output folder>
set -euo pipefail
source "$(dirname "$0")/../../support/x11_smoke.sh"
smoke_in_display "$2" 1 -c 'exec "$0"' "$1"
