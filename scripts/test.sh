#!/usr/bin/env bash
# The test command: installs what is needed, builds the plug-in, the tools and the tests, runs them all;
# then runs the suite once more under the sanitizers and gives each fuzz target a short run.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
scripts/build.sh

jobs=$(nproc 2>/dev/null || echo 2)
(cd build && ctest --output-on-failure -j "$jobs")

scripts/sanitize.sh
scripts/fuzz.sh
