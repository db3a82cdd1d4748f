#!/usr/bin/env bash
# Builds the libFuzzer targets (tests/fuzz) with clang, AddressSanitizer and UndefinedBehaviorSanitizer
# in ./build-fuzz and runs them, each from its seed corpus in tests/fuzz/corpus/<target>/.
#
#   scripts/fuzz.sh                          every target for its short run (the test command's pass)
#   scripts/fuzz.sh --runs N [target...]     N inputs per target
#   scripts/fuzz.sh --seconds S [target...]  S seconds per target
#   --jobs J                                 J fuzzing processes per target (the counts add up)
#
# New inputs a long run finds go to build-fuzz/corpus/<target>/ (the committed seeds are only read); an input
# that fails is written to build-fuzz/crashes/<target>/ and the script fails. Once the fault is fixed,
# keep that input in tests/fuzz/corpus/<target>/ under a name that says what it caught.
set -euo pipefail
cd "$(dirname "$0")/.."

runs=""
seconds=""
jobs=1
targets=()
while [ $# -gt 0 ]; do
    case "$1" in
        --runs) runs="$2"; shift 2 ;;
        --seconds) seconds="$2"; shift 2 ;;
        --jobs) jobs="$2"; shift 2 ;;
        -h|--help) sed -n '2,14p' "$0"; exit 0 ;;
        *) targets+=("$1"); shift ;;
    esac
done

build_jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG" "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG" \
    -DVE1_BUILD_FUZZERS=ON -DVE1_BUILD_TESTS=OFF -DVE1_BUILD_TOOLS=OFF > build-fuzz-configure.log \
    || { cat build-fuzz-configure.log; exit 1; }
rm -f build-fuzz-configure.log

manifest=build-fuzz/tests/fuzz/fuzz-targets.txt
if [ ${#targets[@]} -eq 0 ]; then
    mapfile -t targets < <(cut -d' ' -f1 "$manifest")
fi
cmake --build build-fuzz -j "$build_jobs" --target $(printf 've1_fuzz_%s ' "${targets[@]}")

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}"

failed=0
for name in "${targets[@]}"; do
    read -r _ exe quick_runs max_len timeout < <(grep "^$name " "$manifest") \
        || { echo "no fuzz target named $name"; exit 1; }

    limit=(-runs="$quick_runs" -seed=1)
    [ -n "$runs" ] && limit=(-runs=$(( (runs + jobs - 1) / jobs )))
    [ -n "$seconds" ] && limit=(-max_total_time="$seconds")

    corpus=build-fuzz/corpus/$name
    if [ -z "$runs$seconds" ]; then
        # The short pass starts from the committed seeds alone, so it takes the same time every run.
        corpus=build-fuzz/quick-corpus/$name
        rm -rf "$corpus"
    fi
    crashes=build-fuzz/crashes/$name
    logs=build-fuzz/logs/$name
    rm -rf "$logs"
    mkdir -p "$corpus" "$crashes" "$logs"

    start=$(date +%s)
    pids=()
    for j in $(seq 1 "$jobs"); do
        "$exe" "${limit[@]}" -max_len="$max_len" -timeout="$timeout" -rss_limit_mb=4096 -print_final_stats=1 \
            -artifact_prefix="$crashes/" "$corpus" "tests/fuzz/corpus/$name" > "$logs/job-$j.log" 2>&1 &
        pids+=($!)
    done

    status=0
    for pid in "${pids[@]}"; do
        wait "$pid" || status=1
    done

    executed=$(awk '/^stat::number_of_executed_units:/ { n += $2 } END { print n + 0 }' "$logs"/job-*.log)
    echo "fuzz $name: $executed inputs in $(( $(date +%s) - start )) s, $(ls "$corpus" | wc -l) new corpus entries"

    if [ $status -ne 0 ]; then
        failed=1
        echo "fuzz $name FAILED; its log:"
        for log in "$logs"/job-*.log; do
            grep -q -E "ERROR|SUMMARY|property failed|deadly signal|timeout" "$log" && tail -n 60 "$log"
        done
    fi
done

exit $failed
