# shellcheck shell=bash
# The measurement of bench/process_wayland.sh, sourced by run.sh once the compositor and its
# XWayland run: see there.

_wl_now_us() { date +%s%6N; }

# _wl_sample PID: "wall-us on-cpu-ns context-switches", summed over its threads.
_wl_sample() {
  local t ns=0 cs=0 n
  for t in /proc/"$1"/task/*; do
    n=$(awk '{ print $1 }' "$t/schedstat" 2>/dev/null) && ns=$((ns + ${n:-0}))
    n=$(awk '/ctxt_switches:/ { s += $2 } END { print s + 0 }' "$t/status" 2>/dev/null) &&
      cs=$((cs + ${n:-0}))
  done
  echo "$(_wl_now_us) $ns $cs"
}

# Three cores for the pinned round, one a process: WL_CORES="A B C", else the last three this
# shell may run on.
_wl_cores() {
  if [ -n "${WL_CORES:-}" ]; then
    echo "$WL_CORES"
    return
  fi
  taskset -pc $$ | sed 's/.*: //' | tr ',' '\n' |
    awk -F- '{ if (NF == 2) for (i = $1; i <= $2; i++) print i; else print $1 }' | tail -n 3 |
    tr '\n' ' '
}

# _wl_round NAME SECONDS [CORES...]: the three processes started at the same moment (each on
# its own core where cores are given), sampled over SECONDS after they settled, stopped; one
# line each into $E2E_WORK/NAME.txt: "path us/tick cs/tick first-frame-ms".
_wl_round() {
  local round=$1 seconds=$2 path dir frame i=0 pin
  shift 2
  local cores=("$@")
  declare -A pids starts before after
  for path in native xwayland qt-wayland; do
    dir="$E2E_WORK/$round/$path"
    mkdir -p "$dir"
    pin=()
    [ ${#cores[@]} -gt 0 ] && pin=(taskset -c "${cores[$i]}")
    i=$((i + 1))
    starts[$path]=$(_wl_now_us)
    case $path in
      native)
        cp "$E2E_WORK/app/velmora" "$dir/velmora"
        # Side by side on the screen, both the largest scene.
        printf '[Inf]\nWINDOW= 1\nCOUNT= 3\nPOWER= 2\nEFFECT= 0\nXPOS= 3000\nYPOS= 3000\n' \
          >"$dir/velmora.ini"
        VELMORA_TRACE_FIRST_FRAME=1 e2e_spawn "$dir/log" "${pin[@]}" env -u QT_QPA_PLATFORM \
          XDG_SESSION_TYPE=wayland "$dir/velmora"
        ;;
      xwayland)
        cp "$E2E_WORK/app/velmora" "$dir/velmora"
        printf '[Inf]\nWINDOW= 1\nCOUNT= 3\nPOWER= 2\nEFFECT= 0\nXPOS= 9000\nYPOS= 3000\n' \
          >"$dir/velmora.ini"
        VELMORA_TRACE_FIRST_FRAME=1 e2e_spawn "$dir/log" "${pin[@]}" env QT_QPA_PLATFORM=xcb \
          XDG_SESSION_TYPE=wayland "$dir/velmora"
        ;;
      qt-wayland)
        # The yardstick: a plain Qt window that repaints an image of the same size each tick.
        VELMORA_TRACE_FIRST_FRAME=1 e2e_spawn "$dir/log" "${pin[@]}" env QT_QPA_PLATFORM=wayland \
          "$WL_BASELINE"
        ;;
    esac
    pids[$path]=$E2E_LAST_PID
  done
  sleep 3
  for path in native xwayland qt-wayland; do before[$path]=$(_wl_sample "${pids[$path]}"); done
  sleep "$seconds"
  for path in native xwayland qt-wayland; do after[$path]=$(_wl_sample "${pids[$path]}"); done
  e2e_screenshot "$E2E_WORK/$round.png"
  for path in native xwayland qt-wayland; do
    e2e_stop "${pids[$path]}"
    frame=$(sed -n 's/.*first \(shaped \)\{0,1\}frame at \([0-9]*\) us.*/\2/p' \
      "$E2E_WORK/$round/$path/log" | head -n 1)
    awk -v n=$path -v a="${before[$path]}" -v b="${after[$path]}" -v st="${starts[$path]}" \
      -v f="${frame:-0}" 'BEGIN {
        split(a, x, " "); split(b, y, " "); ticks = (y[1] - x[1]) / 30000
        printf "%-10s %8.1f %7.2f %9s\n", n, (y[2] - x[2]) / 1000 / ticks, (y[3] - x[3]) / ticks,
               (f > 0 ? sprintf("%.0f", (f - st) / 1000) : "-") }'
  done >"$E2E_WORK/$round.txt"
}

# _wl_report NAME LABEL: the round's table, its ratios and whether each goal holds; status 1
# when one does not.
_wl_report() {
  local round=$1 label=$2
  # shellcheck disable=SC2154  # run.sh's compositor
  echo "== $comp, $label"
  printf '%-10s %8s %7s %9s\n' path "us/tick" "cs/tick" "frame-ms"
  cat "$E2E_WORK/$round.txt"
  awk -v comp="$comp" -v label="$label" '
    /^native/ { c = $2; s = $3; f = $4 } /^xwayland/ { xc = $2; xf = $4 } /^qt-wayland/ { qc = $2 }
    END {
      cx = xc > 0 ? c / xc : 0; cq = qc > 0 ? c / qc : 0; fx = (xf > 0 && f != "-") ? f / xf : 0
      printf "native / XWayland: cpu per tick x%.2f; native context switches per tick %.2f; native / plain Qt on Wayland: cpu x%.2f; first shaped frame native / XWayland x%.2f\n", cx, s, cq, fx
      bad = 0
      if (!(cx > 0 && cx <= 1.0)) { print "MISSED " comp ", " label ": native cpu <= 1.0x XWayland"; bad = 1 }
      if (!(s <= 2)) { print "MISSED " comp ", " label ": <= 2 context switches per tick"; bad = 1 }
      if (!(cq > 0 && cq <= 0.5)) { print "MISSED " comp ", " label ": native cpu <= 0.5x plain Qt"; bad = 1 }
      if (!(fx > 0 && fx <= 1.0)) { print "MISSED " comp ", " label ": first shaped frame no later than XWayland"; bad = 1 }
      exit bad }' "$E2E_WORK/$round.txt"
}

wl_side_by_side() {
  local seconds=$1 status=0
  # shellcheck disable=SC2207
  local cores=($(_wl_cores))
  _wl_round unpinned "$seconds"
  _wl_round pinned "$seconds" "${cores[@]}"
  _wl_report unpinned "unpinned" | tee "$E2E_WORK/side_by_side.txt" || status=1
  _wl_report pinned "pinned to cores ${cores[*]}" | tee -a "$E2E_WORK/side_by_side.txt" || status=1
  return $status
}
