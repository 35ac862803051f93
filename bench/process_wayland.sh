#!/usr/bin/env bash
# The native Wayland window against the XWayland one under KWin, side by side in one run: the
# same scene (Type2, "多い", "強い", no effect) started twice at the same moment, once as the
# program picks on a Wayland session with the layer shell (native) and once with
# QT_QPA_PLATFORM=xcb (XWayland), so that both see the same load of a shared machine and their
# ratio is the figure to read. For each: CPU microseconds and context switches per 30 ms tick
# (all threads, from /proc/PID/task/*/schedstat and status) and the time from launch to the
# first shaped frame (VELMORA_TRACE_FIRST_FRAME).
# Usage: bench/process_wayland.sh [SECONDS (default 30)] [PATH/TO/velmora (default: release)]
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-30}
exe=${2:-$root/build/release/velmora}
if [ ! -x "$exe" ]; then
  [ -f "$root/build/release/CMakeCache.txt" ] || (cd "$root" && cmake --preset release >/dev/null)
  cmake --build "$root/build/release" --target velmora -j "${VELMORA_JOBS:-4}" >/dev/null || exit 1
fi
# KWin, its XWayland, its input and its pictures as the end-to-end run starts them, with the
# helper programs of the dev build.
tools=$root/build/dev/tests/e2e
if [ ! -x "$tools/velmora-fake-input" ]; then
  [ -f "$root/build/dev/CMakeCache.txt" ] || (cd "$root" && cmake --preset dev >/dev/null)
  cmake --build "$root/build/dev" --target velmora_e2e_wayland_tools -j "${VELMORA_JOBS:-4}" \
    >/dev/null || exit 1
fi
WL_MEASURE=$seconds exec bash "$root/tests/e2e/wayland/run.sh" kwin "$exe" "$tools"
