#!/usr/bin/env bash
# The native Wayland window against the XWayland one and a plain Qt window on Wayland, under KWin
# and under sway, side by side in one run per compositor: the same scene (Type2, "多い", "強い",
# no effect) started at the same moment as the program picks on a Wayland session with the layer
# shell (native) and with QT_QPA_PLATFORM=xcb (XWayland), beside the plain Qt window of
# bench/qt_baseline_window.cpp on Qt's Wayland plugin, so that all see the same load of a shared
# machine and their ratios are the figures to read. Twice: unpinned, then each process pinned to
# a core of its own (taskset; WL_CORES="A B C" picks them, else the last three allowed).
# For each: CPU microseconds and context switches per 30 ms tick (all threads, from
# /proc/PID/task/*/schedstat and status) and the time from launch to the first shaped frame
# (VELMORA_TRACE_FIRST_FRAME). The goals: native <= 1.0x the XWayland path's CPU and <= 2
# context switches per tick, native <= 0.5x the plain Qt window, first shaped frame no later
# than XWayland's; a goal missed is named on a MISSED line and makes the status 1.
# Usage: bench/process_wayland.sh [SECONDS (default 30)] [PATH/TO/velmora (default: release)]
# (WL_COMPOSITORS="kwin sway" by default)
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-30}
exe=${2:-$root/build/release/velmora}
if [ ! -x "$exe" ]; then
  [ -f "$root/build/release/CMakeCache.txt" ] || (cd "$root" && cmake --preset release >/dev/null)
  cmake --build "$root/build/release" --target velmora -j "${VELMORA_JOBS:-4}" >/dev/null || exit 1
fi
# The compositors, their XWayland, their input and their pictures as the end-to-end run starts
# them, with the helper programs and the yardstick of the dev build.
dev=$root/build/dev
tools=$dev/tests/e2e
[ -f "$dev/CMakeCache.txt" ] || (cd "$root" && cmake --preset dev >/dev/null) || exit 1
cmake --build "$dev" --target velmora_e2e_wayland_tools velmora-qt-baseline \
  -j "${VELMORA_JOBS:-4}" >/dev/null || exit 1
status=0
for comp in ${WL_COMPOSITORS:-kwin sway}; do
  WL_MEASURE=$seconds WL_BASELINE=$dev/bench/velmora-qt-baseline \
    bash "$root/tests/e2e/wayland/run.sh" "$comp" "$exe" "$tools" || status=1
done
exit $status
