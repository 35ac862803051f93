#!/usr/bin/env bash
# Instructions per StepScene call in the largest scene, for each effect, counted by callgrind
# over the same 300 steps every run: the stable figure beside the timings of velmora-bench.
# Needs valgrind (callgrind_annotate); a build that found valgrind/callgrind.h counts only the
# measured steps, without the warm-up. Usage: scene_callgrind.sh [velmora-bench]
set -euo pipefail
bench=${1:-build/dev/bench/velmora-bench}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
for effect in 0 1 2; do
    valgrind --tool=callgrind --callgrind-out-file="$out/cg.$effect" \
        --toggle-collect='velmora::scene::StepScene(*' \
        "$bench" --benchmark_filter="^StepSceneCounted/$effect/" \
        --benchmark_format=csv >"$out/csv.$effect" 2>"$out/log.$effect" &
done
wait
for effect in 0 1 2; do
    iterations=$(awk -F, '/^"StepSceneCounted/ {print $2}' "$out/csv.$effect")
    instructions=$(callgrind_annotate "$out/cg.$effect" | awk '/PROGRAM TOTALS/ {gsub(",", "", $1); print $1}')
    label=$(awk -F, '/^"StepSceneCounted/ {print $8}' "$out/csv.$effect" | tr -d '"')
    echo "StepScene/$effect $label: $((instructions / iterations)) instructions per call ($iterations calls)"
done
