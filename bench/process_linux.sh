#!/usr/bin/env bash
# Process-level benchmark of the Linux build under Xvfb with openbox: the largest scene
# (Type2, "多い", "強い") in each effect for a fixed time. Reports the CPU time as a share of
# one core, the peak resident memory and the time from launch to the first shaped frame, and
# the same for a plain Qt window repainting a 96 x 142 image every 30 ms. CPU is utime + stime
# from /proc/PID/stat, memory VmHWM from /proc/PID/status, and the first frame the wall-clock
# time that the program prints under VELMORA_TRACE_FIRST_FRAME once its shaped window painted.
# Usage: bench/process_linux.sh [SECONDS (default 60)] [PATH/TO/velmora]
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
exe=${2:-$root/build/release/velmora}
settle=2  # seconds left out at the start, so that start-up does not count as running cost

if [ ! -x "$exe" ]; then
  [ -f "$root/build/release/CMakeCache.txt" ] || (cd "$root" && cmake --preset release >/dev/null)
  cmake --build "$root/build/release" --target velmora -j "$(nproc)" >/dev/null || exit 1
fi

E2E_HERE="$root/tests/e2e"
source "$E2E_HERE/lib.sh"
work=$(mktemp -d /tmp/velmora-bench.XXXXXX)
trap 'e2e_cleanup; rm -rf "$work"' EXIT
mkdir -m 700 "$work/runtime"
export XDG_RUNTIME_DIR="$work/runtime" QT_QPA_PLATFORM=xcb
unset WAYLAND_DISPLAY

# shellcheck disable=SC2046  # the flags are meant to split into words
g++ -O2 -fPIC -std=c++20 -o "$work/baseline" "$root/bench/qt_baseline_window.cpp" \
  $(pkg-config --cflags --libs Qt6Widgets) || exit 1
e2e_start_x "$work" || exit 1

ticks=$(getconf CLK_TCK)
now_us() { date +%s%6N; }
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
hwm_kb() { awk '/^VmHWM:/ { print $2 }' "/proc/$1/status"; }

# measure NAME LOG CMD...: runs CMD, prints "NAME cpu% rss-MB first-frame-ms".
measure() {
  local name=$1 log=$2 start pid t0 t1 hwm frame
  shift 2
  start=$(now_us)
  VELMORA_TRACE_FIRST_FRAME=1 e2e_spawn "$log" "$@"
  pid=$E2E_LAST_PID
  sleep "$settle"
  t0=$(cpu_ticks "$pid")
  sleep "$seconds"
  t1=$(cpu_ticks "$pid")
  hwm=$(hwm_kb "$pid")
  e2e_stop "$pid"
  frame=$(sed -n 's/.*first.* frame at \([0-9]*\) us.*/\1/p' "$log" | head -n 1)
  awk -v n="$name" -v d="$((t1 - t0))" -v hz="$ticks" -v s="$seconds" -v h="$hwm" \
      -v f="${frame:-0}" -v st="$start" 'BEGIN {
        printf "%-18s %7.2f %9.1f %9s\n", n, 100 * d / hz / s, h / 1024,
               (f > 0 ? sprintf("%.0f", (f - st) / 1000) : "-") }'
}

printf "%-18s %7s %9s %9s\n" run "cpu%" "rss-MB" "frame-ms"
results="$work/results"
: >"$results"
for effect in 0 1 2; do
  dir="$work/effect$effect"
  mkdir -p "$dir"
  cp "$exe" "$dir/velmora"
  printf '[Inf]\nWINDOW= 1\nCOUNT= 3\nPOWER= 2\nEFFECT= %d\nXPOS= 6000\nYPOS= 4500\n' \
    "$effect" >"$dir/velmora.ini"
  measure "velmora-effect$effect" "$dir/velmora.log" "$dir/velmora" | tee -a "$results"
done
measure baseline "$work/baseline.log" "$work/baseline" | tee -a "$results"

awk '
  $1 == "baseline" { bc = $2; br = $3; bf = $4 }
  $1 != "baseline" { n[++k] = $1; c[k] = $2; r[k] = $3; f[k] = $4 }
  END {
    print ""
    print "against the plain Qt window (velmora / baseline):"
    for (i = 1; i <= k; i++)
      printf "%-18s cpu x%.2f  rss x%.2f  frame x%s\n", n[i], (bc > 0 ? c[i] / bc : 0),
             (br > 0 ? r[i] / br : 0), ((bf > 0 && f[i] != "-") ? sprintf("%.2f", f[i] / bf) : "-")
    print "budgets: cpu <= 0.8 %, rss <= 30 MB, first shaped frame <= 150 ms"
  }' "$results"
