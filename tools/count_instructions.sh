#!/usr/bin/env bash
# Prints, for every benchmark scenario, the CPU seconds per rendered second (median of the benchmark's
# runs) beside the instructions per rendered second that callgrind counts inside the processor's
# measured blocks only (48 kHz, 256-sample blocks; set-up, pre-roll and the tool itself are not counted).
# Instruction counts do not depend on the machine's load, so they are the figure to compare.
#
#   tools/count_instructions.sh [--seconds S] [--build DIR] [scenario index...]
#   tools/count_instructions.sh --spectrum [--build DIR]   the spectrum view's instructions per frame
#
# Needs valgrind and a Release build of ve1_bench (scripts/build.sh).
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=1
build=build
indices=()
spectrum=0
while [ $# -gt 0 ]; do
    case "$1" in
        --seconds) seconds="$2"; shift 2 ;;
        --build) build="$2"; shift 2 ;;
        --spectrum) spectrum=1; shift ;;
        -h|--help) sed -n '2,9p' "$0"; exit 0 ;;
        *) indices+=("$1"); shift ;;
    esac
done

bench="$build/tools/ve1_bench"
[ -x "$bench" ] || { echo "no $bench: build it first (scripts/build.sh)"; exit 1; }
command -v valgrind > /dev/null || { echo "valgrind is not installed (sudo apt-get install valgrind)"; exit 1; }

if [ "$spectrum" = 1 ]; then
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    valgrind --tool=callgrind --collect-atstart=no --toggle-collect='*drawSpectrumFrames*' \
        --callgrind-out-file="$work/out" "$bench" --filter spectrum --runs 1 > /dev/null 2>&1
    # One run draws 260 frames: 60 that fill the history, then the 200 that are timed.
    total=$(awk '/^(summary|totals):/ { print $2; exit }' "$work/out")
    awk -v t="$total" 'BEGIN { printf "%.2f M instructions  spectrum view, one frame (analysis and drawing, 244 x 220)\n", t / 260 / 1e6 }'
    exit 0
fi

if [ ${#indices[@]} -eq 0 ]; then
    i=0
    while "$bench" --scenario "$i" --runs 1 --seconds 0.1 > /dev/null 2>&1; do
        indices+=("$i"); i=$((i + 1))
    done
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

printf '%-10s %-12s %s\n' "CPU s/s" "M instr/s" "scenario"
for i in "${indices[@]}"; do
    line=$("$bench" --scenario "$i" --runs 5 --seconds 2)
    cpu=${line%% *}
    name=${line#*  }
    valgrind --tool=callgrind --collect-atstart=no --toggle-collect='*renderMeasuredBlocks*' \
        --callgrind-out-file="$work/out.$i" "$bench" --scenario "$i" --runs 1 --seconds "$seconds" > /dev/null 2>&1
    total=$(awk '/^(summary|totals):/ { print $2; exit }' "$work/out.$i")
    printf '%-10s %-12s %s\n' "$cpu" "$(awk -v t="$total" -v s="$seconds" 'BEGIN { printf "%.1f", t / s / 1e6 }')" "$name"
done
