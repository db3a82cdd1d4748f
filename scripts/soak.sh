#!/usr/bin/env bash
# Runs the soak (build/tools/ve1_soak, built by scripts/build.sh) with its arguments, e.g.
#   scripts/soak.sh --minutes 10 --instances 8
# Without an X display a private Xvfb with a window manager is started for the editors' windows.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ -z "${DISPLAY:-}" ]; then
    source scripts/xvfb.sh
    start_private_display wm
fi
build/tools/ve1_soak "$@"
