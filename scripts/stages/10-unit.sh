#!/usr/bin/env bash
# Builds the Linux desktop configuration (program, tools, tests, benchmarks) and runs the
# unit and flow tests, then runs each benchmark once to show it works (not a measurement).
set -uo pipefail
. "$VELMORA_ROOT/scripts/lib.sh"
cd "$VELMORA_ROOT"

cmake --preset dev >/dev/null || { record 10-unit 0 1; exit 1; }
cmake --build --preset dev -j "$VELMORA_JOBS" || { record 10-unit 0 1; exit 1; }
ctest_stage 10-unit build/dev
rc=$?
if ! build/dev/bench/velmora-bench --benchmark_min_time=0.01 >/dev/null; then
  echo "velmora-bench did not run"
  read -r p f < "$VELMORA_RESULTS/10-unit"
  record 10-unit "$p" $((f + 1))
  rc=1
fi
exit $rc
