#!/usr/bin/env bash
# The test command: installs what is needed, builds the plug-in, the tools and the tests, runs them all.
# The editor's tests need an X display: without one, a private Xvfb server is started for the run.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
scripts/build.sh

if [ -z "${DISPLAY:-}" ]; then
    source scripts/xvfb.sh
    start_private_display wm # the hosted-window test needs a window manager
fi
# Tests that open real windows and send them mouse events run only where a window manager is known.
export VE1_TEST_DESKTOP_WINDOWS=1

jobs=$(nproc 2>/dev/null || echo 2)
cd build
ctest --output-on-failure -j "$jobs"
