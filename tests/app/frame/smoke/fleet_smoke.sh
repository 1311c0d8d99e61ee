#!/usr/bin/env bash
# The fleet strip under a virtual X display, once per theme; 77 (skip)
# without xvfb-run. usage: fleet_smoke.sh <program> <output folder>
set -euo pipefail
source "$(dirname "$0")/../../../support/x11_smoke.sh"
smoke_in_display "$2" 1 "$(dirname "$0")/fleet_in_display.sh" "$1" "$2"
