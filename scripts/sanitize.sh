#!/usr/bin/env bash
# Builds the test executable once more with AddressSanitizer and UndefinedBehaviorSanitizer (every report
# is fatal) in ./build-asan and runs the suite with it, split over one process per core.
# Extra arguments go to every test process (e.g. --gtest_filter=Preset*).
# The editor's tests, those with real windows included, need an X display with a window manager: without
# a display, a private Xvfb server with openbox is started for the run.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG" "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG" \
    -DVE1_SANITIZE=ON > build-asan-configure.log || { cat build-asan-configure.log; exit 1; }
rm -f build-asan-configure.log
cmake --build build-asan -j "$jobs" --target ve1_tests

# Left out here, each for its reason:
#   HostedBundle.*  loads the VST3 bundle into the headless host, neither of which this build makes
#                   (the Release suite runs them).
excluded="HostedBundle.*"

if [ -z "${DISPLAY:-}" ]; then
    source scripts/xvfb.sh
    start_private_display wm
    # Tests that open real windows and send them mouse events run only where a window manager is known.
    export VE1_TEST_DESKTOP_WINDOWS=1
fi

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:strict_init_order=1:check_initialization_order=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}"

logs=build-asan/logs
rm -rf "$logs"
mkdir -p "$logs"
start=$(date +%s)
pids=()
for shard in $(seq 0 $((jobs - 1))); do
    GTEST_TOTAL_SHARDS=$jobs GTEST_SHARD_INDEX=$shard \
        build-asan/tests/ve1_tests --gtest_filter="-$excluded" --gtest_brief=1 "$@" > "$logs/shard-$shard.log" 2>&1 &
    pids+=($!)
done

failed=0
for shard in "${!pids[@]}"; do
    if ! wait "${pids[$shard]}"; then
        failed=1
        echo "sanitizer shard $shard FAILED:"
        tail -n 80 "$logs/shard-$shard.log"
    fi
done

passed=$(grep -h -o '\[  PASSED  \] [0-9]*' "$logs"/shard-*.log | awk '{ n += $4 } END { print n + 0 }')
echo "sanitizer build: $passed tests passed in $(( $(date +%s) - start )) s"
exit $failed
