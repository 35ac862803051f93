# shellcheck shell=bash
# The measurement of bench/process_wayland.sh, sourced by run.sh once KWin runs: see there.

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

wl_side_by_side() {
  local seconds=$1 path dir pid start a b frame
  declare -A pids starts before after
  for path in native xwayland; do
    dir="$E2E_WORK/$path"
    mkdir -p "$dir"
    cp "$E2E_WORK/app/velmora" "$dir/velmora"
    # Side by side on the screen, both the largest scene.
    printf '[Inf]\nWINDOW= 1\nCOUNT= 3\nPOWER= 2\nEFFECT= 0\nXPOS= %d\nYPOS= 3000\n' \
      $([ $path = native ] && echo 3000 || echo 9000) >"$dir/velmora.ini"
  done
  for path in native xwayland; do
    dir="$E2E_WORK/$path"
    starts[$path]=$(_wl_now_us)
    if [ $path = native ]; then
      VELMORA_TRACE_FIRST_FRAME=1 e2e_spawn "$dir/velmora.log" env -u QT_QPA_PLATFORM \
        XDG_SESSION_TYPE=wayland "$dir/velmora"
    else
      VELMORA_TRACE_FIRST_FRAME=1 e2e_spawn "$dir/velmora.log" env QT_QPA_PLATFORM=xcb \
        XDG_SESSION_TYPE=wayland "$dir/velmora"
    fi
    pids[$path]=$E2E_LAST_PID
  done
  sleep 3
  for path in native xwayland; do before[$path]=$(_wl_sample "${pids[$path]}"); done
  sleep "$seconds"
  for path in native xwayland; do after[$path]=$(_wl_sample "${pids[$path]}"); done
  e2e_screenshot "$E2E_WORK/side_by_side.png"
  printf '%-9s %8s %7s %9s\n' path "us/tick" "cs/tick" "frame-ms"
  for path in native xwayland; do
    e2e_stop "${pids[$path]}"
    frame=$(sed -n 's/.*first shaped frame at \([0-9]*\) us.*/\1/p' "$E2E_WORK/$path/velmora.log" |
      head -n 1)
    awk -v n=$path -v a="${before[$path]}" -v b="${after[$path]}" -v st="${starts[$path]}" \
      -v f="${frame:-0}" 'BEGIN {
        split(a, x, " "); split(b, y, " "); ticks = (y[1] - x[1]) / 30000
        printf "%-9s %8.1f %7.2f %9s\n", n, (y[2] - x[2]) / 1000 / ticks, (y[3] - x[3]) / ticks,
               (f > 0 ? sprintf("%.0f", (f - st) / 1000) : "-") }'
  done | tee "$E2E_WORK/side_by_side.txt"
  awk '/^native/ { c = $2; s = $3; f = $4 } /^xwayland/ { xc = $2; xs = $3; xf = $4 }
    END { printf "native / XWayland: cpu per tick x%.2f, context switches per tick x%.2f, first shaped frame x%.2f\n",
          (xc > 0 ? c / xc : 0), (xs > 0 ? s / xs : 0), (xf > 0 ? f / xf : 0) }' \
    "$E2E_WORK/side_by_side.txt"
}
