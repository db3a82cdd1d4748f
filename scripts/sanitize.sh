#!/usr/bin/env bash
# Builds the test executable once more with AddressSanitizer and UndefinedBehaviorSanitizer (every report
# is fatal) in ./build-asan and runs the suite with it, split over one process per core.
# Extra arguments go to every test process (e.g. --gtest_filter=Preset*).
# The editor's tests, those with real windows included, need an X display with a window manager: without
# a display, a private Xvfb server with openbox is started for the run. The tests that press into real
# windows run after the others, one at a time.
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
fi

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:strict_init_order=1:check_initialization_order=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}"

logs=build-asan/logs
rm -rf "$logs"
mkdir -p "$logs"
start=$(date +%s)
failed=0

# First every test, one process per core. The tests that press into real windows skip here: at the
# sanitizers' speed the windows that the other processes' tests open meanwhile (dialogs, menus) take
# the pointer and the keyboard focus from them.
pids=()
for shard in $(seq 0 $((jobs - 1))); do
    VE1_TEST_DESKTOP_WINDOWS= GTEST_TOTAL_SHARDS=$jobs GTEST_SHARD_INDEX=$shard \
        build-asan/tests/ve1_tests --gtest_filter="-$excluded" --gtest_brief=1 "$@" \
        --gtest_output="json:$logs/shard-$shard.json" > "$logs/shard-$shard.log" 2>&1 &
    pids+=($!)
done

for shard in "${!pids[@]}"; do
    if ! wait "${pids[$shard]}"; then
        failed=1
        echo "sanitizer shard $shard FAILED:"
        tail -n 80 "$logs/shard-$shard.log"
    fi
done

# Then the tests that skipped, one process each (as ctest runs them: a pointer left pressed or a
# window left open by one cannot reach the next), with the display to themselves (a window manager
# runs on it: scripts/test.sh's display or the private one above).
skipped=$(python3 - "$logs" <<'PY'
import glob, json, sys
for path in sorted(glob.glob(sys.argv[1] + "/shard-*.json")):
    with open(path) as f:
        for suite in json.load(f).get("testsuites", []):
            for t in suite.get("testsuite", []):
                if t.get("result") == "SKIPPED":
                    print(suite["name"] + "." + t["name"])
PY
)
for test in $skipped; do
    if ! VE1_TEST_DESKTOP_WINDOWS=1 build-asan/tests/ve1_tests --gtest_brief=1 "$@" --gtest_filter="$test" \
            > "$logs/window-$test.log" 2>&1; then
        failed=1
        echo "sanitizer run of $test FAILED:"
        tail -n 80 "$logs/window-$test.log"
    fi
done

passed=$(grep -h -o '\[  PASSED  \] [0-9]*' "$logs"/*.log | awk '{ n += $4 } END { print n + 0 }')
echo "sanitizer build: $passed tests passed in $(( $(date +%s) - start )) s"
exit $failed
