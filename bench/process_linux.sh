#!/usr/bin/env bash
# Process-level benchmark of the Linux build under Xvfb with openbox: the largest scene
# (Type2, "多い", "強い") in each effect, each run at the same time as a plain Qt window that
# repaints a 96 x 142 image every 30 ms (bench/qt_baseline_window.cpp), so that both see the
# same load of a shared machine and their ratio is the figure to read.
# For each process: CPU as a share of one core (on-CPU time of all its threads from
# /proc/PID/task/*/schedstat) split into user and kernel time (utime and stime of
# /proc/PID/stat), CPU microseconds and context switches (all threads) per 30 ms tick, peak
# resident memory (VmHWM) and the time from launch to the first shaped frame, which the
# program prints under VELMORA_TRACE_FIRST_FRAME once its shaped window painted.
# A third process runs alongside: the same plain window with --tick-only, which wakes every
# 30 ms the way the ornament does and draws nothing, the floor of any Qt program on X11 that
# ticks at this rate.
# Further builds of velmora named after the first run beside it, each its own window, so that a
# change is measured against the build before it in one run: their lines are "otherN-EFFECT",
# read against the plain window and against the first build.
# Rounds alternate between two placements, ROUNDS of each (default 2): "pinned", each process
# on a core of its own (taskset; the cores from VELMORA_BENCH_CORES, default the last ones this
# shell may use), and "free", where the scheduler places them; each round prints its ratios.
# After each effect's measurement the ornament's window is covered by another one (an
# unmanaged window of the e2e helper velmora-xcb-probe) for COVERED_SECONDS (default 10): its
# CPU then, the "covered" line, is the cost of the ticks alone, no frame being shown.
# Usage: bench/process_linux.sh [SECONDS (default 60)] [PATH/TO/velmora] [PATH/TO/other-velmora...]
# Exits non-zero when a budget is missed (by the first build, on the mean of a placement's
# rounds).
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
exe=${2:-$root/build/release/velmora}
others=("${@:3}")
settle=2  # seconds left out at the start, so that start-up does not count as running cost
tick_ms=30
rounds=${ROUNDS:-2}
covered_seconds=${COVERED_SECONDS:-10}
# A core for each process measured side by side: the program, the plain window, the floor and
# each further build.
wanted=$((3 + ${#others[@]}))
read -r -a cores <<<"$(echo "${VELMORA_BENCH_CORES:-}" | tr ',' ' ')"
if [ "${#cores[@]}" -lt "$wanted" ]; then
  mapfile -t cores < <(taskset -pc $$ | sed 's/.*: //' | tr ',' '\n' |
    awk -F- '{ for (c = $1; c <= ($2 == "" ? $1 : $2); c++) print c }' | tail -n "$wanted")
fi
if [ "${#cores[@]}" -lt "$wanted" ]; then
  echo "process_linux.sh: $wanted cores needed to pin each process, ${#cores[@]} usable" >&2
  exit 1
fi

if [ ! -x "$exe" ]; then
  [ -f "$root/build/release/CMakeCache.txt" ] || (cd "$root" && cmake --preset release >/dev/null)
  cmake --build "$root/build/release" --target velmora -j "${VELMORA_JOBS:-4}" >/dev/null || exit 1
fi

E2E_HERE="$root/tests/e2e"
source "$E2E_HERE/lib.sh"
work=$(mktemp -d /tmp/velmora-bench.XXXXXX)
trap 'e2e_cleanup; rm -rf "$work"' EXIT
mkdir -m 700 "$work/runtime"
export XDG_RUNTIME_DIR="$work/runtime" QT_QPA_PLATFORM=xcb
unset WAYLAND_DISPLAY

# The yardstick, a target of the desktop build.
dev="$root/build/dev"
[ -f "$dev/CMakeCache.txt" ] || (cd "$root" && cmake --preset dev >/dev/null) || exit 1
cmake --build "$dev" --target velmora-qt-baseline velmora_e2e_tools -j "${VELMORA_JOBS:-4}" \
  >/dev/null || exit 1
cp "$dev/bench/velmora-qt-baseline" "$work/baseline"
probe="$dev/tests/e2e/velmora-xcb-probe"
e2e_start_x "$work" || exit 1

hz=$(getconf CLK_TCK)
now_us() { date +%s%6N; }

# sample PID: "wall-us utime stime on-cpu-ns context-switches" summed over its threads.
sample() {
  local pid=$1 t cs=0 ns=0 n
  for t in /proc/"$pid"/task/*; do
    n=$(awk '{ print $1 }' "$t/schedstat" 2>/dev/null) && ns=$((ns + ${n:-0}))
    n=$(awk '/ctxt_switches:/ { s += $2 } END { print s + 0 }' "$t/status" 2>/dev/null) &&
      cs=$((cs + ${n:-0}))
  done
  echo "$(now_us) $(awk '{ print $14, $15 }' "/proc/$pid/stat") $ns $cs"
}
hwm_kb() { awk '/^VmHWM:/ { print $2 }' "/proc/$1/status"; }

# report NAME LOG START-US BEFORE AFTER HWM-KB: one result line, see the header below.
report() {
  local frame
  frame=$(sed -n 's/.*first.* frame at \([0-9]*\) us.*/\1/p' "$2" | head -n 1)
  awk -v n="$1" -v st="$3" -v f="${frame:-0}" -v h="$6" -v hz="$hz" -v tick="$tick_ms" \
      -v a="$4" -v b="$5" 'BEGIN {
        split(a, x, " "); split(b, y, " ")
        wall = (y[1] - x[1]) / 1e6; ticks = wall * 1000 / tick
        cpu = (y[4] - x[4]) / 1e9; u = (y[2] - x[2]) / hz; s = (y[3] - x[3]) / hz
        share = (u + s > 0) ? u / (u + s) : 0
        printf "%-10s %6.3f %6.3f %6.3f %7.1f %6.2f %7.1f %8s\n", n, 100 * cpu / wall,
               100 * cpu / wall * share, 100 * cpu / wall * (1 - share), 1e6 * cpu / ticks,
               (y[5] - x[5]) / ticks, h / 1024,
               (f > 0 ? sprintf("%.0f", (f - st) / 1000) : "-") }'
}

printf "%-7s %-10s %6s %6s %6s %7s %6s %7s %8s\n" round run "cpu%" "user%" "sys%" "us/tick" \
  "cs/tk" "rss-MB" "frame-ms"
results="$work/results"
: >"$results"
# measure PLACEMENT ROUND EFFECT: the three processes (and further builds) side by side.
measure() {
  local placement=$1 round=$2 effect=$3 dir tag p0=() p1=() p2=() pi
  # taskset runs the program in its own place, so the pid stays the program's.
  if [ "$placement" = pinned ]; then
    p0=(taskset -c "${cores[0]}") p1=(taskset -c "${cores[1]}") p2=(taskset -c "${cores[2]}")
  fi
  tag="$placement$round"
  dir="$work/$tag-effect$effect"
  mkdir -p "$dir"
  cp "$exe" "$dir/velmora"
  printf '[Inf]\nWINDOW= 1\nCOUNT= 3\nPOWER= 2\nEFFECT= %d\nXPOS= 6000\nYPOS= 4500\n' \
    "$effect" >"$dir/velmora.ini"
  vstart=$(now_us)
  VELMORA_TRACE_FIRST_FRAME=1 e2e_spawn "$dir/velmora.log" ${p0[@]+"${p0[@]}"} \
    "$dir/velmora"
  vpid=$E2E_LAST_PID
  opids=()
  for i in "${!others[@]}"; do
    mkdir -p "$dir/other$i"
    cp "${others[$i]}" "$dir/other$i/velmora"
    printf '[Inf]\nWINDOW= 1\nCOUNT= 3\nPOWER= 2\nEFFECT= %d\nXPOS= %d\nYPOS= 4500\n' \
      "$effect" $((6000 + (i + 1) * 2000)) >"$dir/other$i/velmora.ini"
    pi=()
    [ "$placement" = pinned ] && pi=(taskset -c "${cores[$((3 + i))]}")
    e2e_spawn "$dir/other$i/velmora.log" ${pi[@]+"${pi[@]}"} "$dir/other$i/velmora"
    opids+=("$E2E_LAST_PID")
  done
  bstart=$(now_us)
  VELMORA_TRACE_FIRST_FRAME=1 e2e_spawn "$dir/baseline.log" ${p1[@]+"${p1[@]}"} \
    "$work/baseline"
  bpid=$E2E_LAST_PID
  e2e_spawn "$dir/floor.log" ${p2[@]+"${p2[@]}"} "$work/baseline" --tick-only
  fpid=$E2E_LAST_PID
  sleep "$settle"
  v0=$(sample "$vpid") b0=$(sample "$bpid") f0=$(sample "$fpid")
  o0=()
  for pid in "${opids[@]}"; do o0+=("$(sample "$pid")"); done
  sleep "$seconds"
  v1=$(sample "$vpid") b1=$(sample "$bpid") f1=$(sample "$fpid")
  o1=()
  for pid in "${opids[@]}"; do o1+=("$(sample "$pid")"); done
  vh=$(hwm_kb "$vpid") bh=$(hwm_kb "$bpid") fh=$(hwm_kb "$fpid")
  # Covered: the plain window goes on beside it as the yardstick of the same seconds.
  local win x y w h cpid c0 c1 cb0 cb1
  win=$(xdotool search --pid "$vpid" --onlyvisible --name '^Form1$' 2>/dev/null | head -n 1)
  if [ -n "$win" ] && [ "$covered_seconds" -gt 0 ]; then
    read -r x y w h < <(e2e_geometry "$win")
    e2e_spawn "$dir/cover.log" "$probe" cover $((x - 4)) $((y - 4)) $((w + 8)) $((h + 8))
    cpid=$E2E_LAST_PID
    sleep 1
    c0=$(sample "$vpid") cb0=$(sample "$bpid")
    sleep "$covered_seconds"
    c1=$(sample "$vpid") cb1=$(sample "$bpid")
    e2e_stop "$cpid"
  fi
  e2e_stop "$vpid"
  e2e_stop "$bpid"
  e2e_stop "$fpid"
  {
    report "effect$effect" "$dir/velmora.log" "$vstart" "$v0" "$v1" "$vh"
    report "baseline$effect" "$dir/baseline.log" "$bstart" "$b0" "$b1" "$bh"
    report "floor$effect" "$dir/floor.log" 0 "$f0" "$f1" "$fh"
    for i in "${!opids[@]}"; do
      report "other$((i + 1))-$effect" "$dir/other$i/velmora.log" 0 "${o0[$i]}" "${o1[$i]}" \
        "$(hwm_kb "${opids[$i]}")"
      e2e_stop "${opids[$i]}"
    done
    if [ -n "${c1:-}" ]; then
      report "covered$effect" /dev/null 0 "$c0" "$c1" "$vh"
      report "cbase$effect" /dev/null 0 "$cb0" "$cb1" "$bh"
    fi
  } | sed "s/^/$tag /" | tee -a "$results"
}

for ((round = 1; round <= rounds; round++)); do
  for placement in pinned free; do
    for effect in 0 1 2; do
      measure "$placement" "$round" "$effect"
    done
  done
done

awk '
  { split($1, t, /[0-9]+$/); pl = t[1]; rd = substr($1, length(pl) + 1); $1 = ""; $0 = substr($0, 2)
    rounds[pl] = rd > rounds[pl] ? rd : rounds[pl] }
  /^effect/ { k = substr($1, 7); c[pl, rd, k] = $2; cs[pl, rd, k] = $6; r[k] = $7; f[pl, rd, k] = $8 }
  /^baseline/ { k = substr($1, 9); bc[pl, rd, k] = $2; br[k] = $7 }
  /^floor/ { k = substr($1, 6); fc[pl, rd, k] = $2 }
  /^covered/ { k = substr($1, 8); cc[pl, rd, k] = $2 }
  /^cbase/ { k = substr($1, 6); cbc[pl, rd, k] = $2 }
  /^other/ { split(substr($1, 6), p, "-"); oc[pl, rd, p[2], p[1]] = $2; on = p[1] > on ? p[1] : on }
  END {
    print ""
    print "against the plain Qt window of the same run (velmora / baseline; floor / baseline;"
    print "covered: velmora with its window covered / the baseline meanwhile), per round:"
    bad = 0
    for (pi = 1; pi <= 2; pi++) {
      pl = pi == 1 ? "pinned" : "free"
      for (k = 0; k <= 2; k++) {
        sum = 0; n = 0; line = ""; missed = ""
        for (rd = 1; rd <= rounds[pl]; rd++) {
          ratio = bc[pl, rd, k] > 0 ? c[pl, rd, k] / bc[pl, rd, k] : 99
          sum += ratio; n++
          line = line sprintf("  x%.2f (floor x%.2f, covered %s)", ratio,
                              (bc[pl, rd, k] > 0 ? fc[pl, rd, k] / bc[pl, rd, k] : 0),
                              (cbc[pl, rd, k] > 0 ? sprintf("x%.2f", cc[pl, rd, k] / cbc[pl, rd, k]) : "-"))
          if (cs[pl, rd, k] > 2) missed = missed " context-switches"
          if (f[pl, rd, k] == "-" || f[pl, rd, k] > 150) missed = missed " first-frame"
          for (o = 1; o <= on; o++) {
            line = line sprintf(" other%d x%.3f of the first", o,
                                (c[pl, rd, k] > 0 ? oc[pl, rd, k, o] / c[pl, rd, k] : 0))
          }
        }
        mean = n > 0 ? sum / n : 99
        if (mean > 0.45) missed = missed " cpu"
        if (r[k] > 24.5) missed = missed " rss"
        if (missed != "") bad = 1
        printf "%-6s effect%d  cpu mean x%.2f  rss x%.2f:%s  %s\n", pl, k, mean,
               (br[k] > 0 ? r[k] / br[k] : 0), line,
               missed == "" ? "within budget" : "over budget:" missed
      }
    }
    print "budgets: cpu <= 0.45 x the plain window (mean of each placement), <= 2 context"
    print "         switches per tick, rss <= 24.5 MB, first shaped frame <= 150 ms"
    exit bad
  }' "$results"
