#!/usr/bin/env bash
# Builds the Linux desktop configuration (program, tools, tests, benchmarks) and runs the
# unit and flow tests, then runs each benchmark once to show it works (not a measurement).
. "$(dirname "$0")/../lib.sh"
stage_begin 10-unit build dev qt

stage_build configure cmake --preset dev
stage_build build cmake --build --preset dev -j "$VELMORA_JOBS"
stage_ctest build/dev
# Google Benchmark 1.8 on (Debian 13) reads the time with its unit; 1.7 (Debian 12) takes
# none and refuses the flag at once.
bench=build/dev/bench/velmora-bench
if "$bench" --benchmark_min_time=0.01s >/dev/null 2>&1 ||
   "$bench" --benchmark_min_time=0.01 >/dev/null; then
  stage_pass benchmarks_run
else
  stage_fail benchmarks_run "velmora-bench did not run"
fi
stage_end
