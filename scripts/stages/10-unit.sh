#!/usr/bin/env bash
# Builds the Linux desktop configuration (program, tools, tests, benchmarks) and runs the
# unit and flow tests, then runs each benchmark once to show it works (not a measurement).
# Changes the machine: as root it creates the de_DE.UTF-8 locale when missing.
. "$(dirname "$0")/../lib.sh"
stage_begin 10-unit build dev qt

# The settings tests also read numbers under a comma-decimal locale.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$' && [ "$(id -u)" -eq 0 ]; then
  localedef -i de_DE -f UTF-8 de_DE.UTF-8 >/dev/null 2>&1 || true
fi

stage_build configure cmake --preset dev
stage_build build cmake --build --preset dev -j "$VELMORA_JOBS"
stage_ctest build/dev
if build/dev/bench/velmora-bench --benchmark_min_time=0.01 >/dev/null; then
  stage_pass benchmarks_run
else
  stage_fail benchmarks_run "velmora-bench did not run"
fi
stage_end
