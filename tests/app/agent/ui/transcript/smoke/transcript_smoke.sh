#!/usr/bin/env bash
# The transcript smoke under a virtual X display; 77 (skip) without
# xvfb-run. usage: transcript_smoke.sh <program> <output folder>
set -euo pipefail
source "$(dirname "$0")/../../../../../support/x11_smoke.sh"
smoke_in_display "$2" 1 "$(dirname "$0")/transcript_in_display.sh" "$1" "$2"
