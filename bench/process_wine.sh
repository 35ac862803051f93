#!/usr/bin/env bash
# Process-level benchmark of the Windows build under Wine on Xvfb with openbox: the largest
# scene (Type2, "多い", "強い") in each effect for a fixed time. Reports the CPU time of
# velmora.exe as a share of one core (and of the wineserver meanwhile, which carries every
# message and timer), the size of velmora.exe stripped, and the time from launch to the first
# shaped frame with a warm wineserver; the same for a plain Win32 window of 96 x 142 pixels
# repainted every 30 ms.
# The runs take turns, in rounds of a few seconds each, so that the load of a shared machine
# falls on all of them alike: the ratios come from one run, side by side.
# Usage: bench/process_wine.sh [SECONDS (default 60)] [PATH/TO/velmora.exe] [EFFECTS (default
# "0 1 2": None, Fog, Backdrop)]
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
exe=${2:-$root/build/win32/platform/win32/velmora.exe}
effects=${3:-0 1 2}
settle=2    # seconds left out at the start, so that start-up does not count as running cost
launches=${VELMORA_BENCH_LAUNCHES:-8}  # launch-time samples; the median is reported
rounds=${VELMORA_BENCH_ROUNDS:-4}

if [ ! -f "$exe" ]; then
  (cd "$root" && cmake --preset win32 >/dev/null && cmake --build --preset win32 -j "$(nproc)" \
    >/dev/null) || exit 1
fi

E2E_HERE="$root/tests/e2e"
source "$E2E_HERE/lib.sh"
source "$E2E_HERE/wine/prefix.sh"
WINEPREFIX=$(realpath -m "${WINEPREFIX:-$root/build/win32/wineprefix}")
export WINEPREFIX
work=$(mktemp -d /tmp/velmora-wine-bench.XXXXXX)
trap 'wine_server_stop; e2e_cleanup; rm -rf "$work"' EXIT

# The yardstick, a target of the Windows build.
win32="$root/build/win32"
[ -f "$win32/CMakeCache.txt" ] || (cd "$root" && cmake --preset win32 >/dev/null) || exit 1
cmake --build "$win32" --target velmora_win32_baseline -j "${VELMORA_JOBS:-4}" >/dev/null || exit 1
cp "$win32/platform/win32/velmora_win32_baseline.exe" "$work/baseline.exe"
e2e_start_x "$work" || exit 1
wine_prefix_ready "$work" || exit 1
wine_server_start "$work"

ticks=$(getconf CLK_TCK)
now_us() { date +%s%6N; }
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }

# scene_dir NAME EFFECT: a folder with velmora.exe and the settings of the largest scene.
scene_dir() {
  local dir="$work/$1"
  mkdir -p "$dir"
  cp "$exe" "$dir/velmora.exe"
  printf '[Inf]\r\nWINDOW= 1\r\nCOUNT= 3\r\nPOWER= 2\r\nEFFECT= %d\r\n' "$2" >"$dir/velmora.ini"
  printf 'XPOS= 6000\r\nYPOS= 4500\r\n' >>"$dir/velmora.ini"
  echo "$dir"
}

# launch_ms LOG EXE: milliseconds from the launch to the first frame the program reports.
launch_ms() {
  local log=$1 start pid frame
  shift
  : >"$log"
  start=$(now_us)
  VELMORA_TRACE_FIRST_FRAME=1 e2e_spawn "$log" wine "$@"
  pid=$E2E_LAST_PID
  wait_until 20 grep -q 'first.* frame at' "$log"
  frame=$(sed -n 's/.*first.* frame at \([0-9]*\) us.*/\1/p' "$log" | head -n 1)
  e2e_stop "$pid"
  [ -n "$frame" ] && echo $(((frame - start) / 1000))
}

# warm EXE: one start that warms the server and the page cache, not counted.
warm() {
  local pid
  wine "$1" >/dev/null 2>&1 &
  pid=$!
  sleep 2
  e2e_stop "$pid"
}

# run_slice NAME EXE SECONDS: runs EXE that long after the settling time and adds its CPU
# ticks and the server's to NAME's totals.
declare -A cpu server launch_samples
run_slice() {
  local name=$1 exe_path=$2 length=$3 pid t0 t1 s0 s1
  e2e_spawn "$work/$name.log" wine "$exe_path"
  pid=$E2E_LAST_PID
  sleep "$settle"
  t0=$(cpu_ticks "$pid")
  s0=$(cpu_ticks "$WINE_SERVER_PID")
  sleep "$length"
  t1=$(cpu_ticks "$pid")
  s1=$(cpu_ticks "$WINE_SERVER_PID")
  e2e_stop "$pid"
  cpu[$name]=$((${cpu[$name]:-0} + t1 - t0))
  server[$name]=$((${server[$name]:-0} + s1 - s0))
}

names=()
declare -A exe_of
for effect in $effects; do
  dir=$(scene_dir "effect$effect" "$effect")
  names+=("velmora-effect$effect")
  exe_of[velmora-effect$effect]="$dir/velmora.exe"
done
names+=(baseline)
exe_of[baseline]="$work/baseline.exe"

# rotated K: the names, starting at the K-th: each round starts with another, so that no run
# always takes the same place in the turn.
rotated() {
  local k=$(($1 % ${#names[@]}))
  printf '%s\n' "${names[@]:k}" "${names[@]:0:k}"
}

for name in "${names[@]}"; do warm "${exe_of[$name]}"; done
for i in $(seq 1 "$launches"); do
  for name in $(rotated "$i"); do
    launch_samples[$name]="${launch_samples[$name]:-} $(launch_ms "$work/$name.launch$i.log" "${exe_of[$name]}")"
  done
done
slice=$(((seconds + rounds - 1) / rounds))
for r in $(seq 1 "$rounds"); do
  for name in $(rotated "$r"); do run_slice "$name" "${exe_of[$name]}" "$slice"; done
done

stripped=$(mktemp)
x86_64-w64-mingw32-strip -o "$stripped" "$exe"
size=$(stat -c %s "$stripped")
rm -f "$stripped"

printf "%-18s %7s %11s %10s\n" run "cpu%" "server-cpu%" "launch-ms"
results="$work/results"
: >"$results"
for name in "${names[@]}"; do
  # shellcheck disable=SC2086  # the samples are meant to split into words
  median=$(printf '%s\n' ${launch_samples[$name]} | sort -n |
    awk '{ v[NR] = $1 } END { print (NR ? v[int((NR + 1) / 2)] : "-") }')
  awk -v n="$name" -v d="${cpu[$name]}" -v sd="${server[$name]}" -v hz="$ticks" \
      -v s="$((slice * rounds))" -v m="$median" 'BEGIN {
        printf "%-18s %7.2f %11.2f %10s\n", n, 100 * d / hz / s, 100 * sd / hz / s, m }' |
    tee -a "$results"
done

awk -v size="$size" '
  $1 == "baseline" { bc = $2; bs = $3; bl = $4 }
  $1 != "baseline" { n[++k] = $1; c[k] = $2; s[k] = $3; l[k] = $4 }
  END {
    print ""
    print "against the plain Win32 window (velmora / baseline):"
    for (i = 1; i <= k; i++)
      printf "%-18s cpu x%.2f  server x%.2f  launch x%s\n", n[i], (bc > 0 ? c[i] / bc : 0),
             (bs > 0 ? s[i] / bs : 0), ((bl > 0 && l[i] != "-") ? sprintf("%.2f", l[i] / bl) : "-")
    printf "velmora.exe stripped: %d bytes (%.0f KiB)\n", size, size / 1024
    print "budgets: size < 1 MB stripped, launch to first shaped frame <= 150 ms, cpu and server <= x1.00"
  }' "$results"
