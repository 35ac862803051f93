# shellcheck shell=bash
# Helpers of the desktop end-to-end tests: an X server with a window manager, the processes
# started for a run (each stopped by its own pid), window facts from X, screenshots, and the
# PASS/FAIL tally. Sourced by the per-desktop drivers under tests/e2e/ (which set E2E_HERE to
# this folder), by the run command and by the process benchmarks; safe under `set -e`.

E2E_PASSED=0
E2E_FAILED=0
E2E_PIDS=()          # every process this run started, stopped in reverse order
E2E_SCREEN=${E2E_SCREEN:-1024x768}

e2e_pass() { echo "PASS $1"; E2E_PASSED=$((E2E_PASSED + 1)); }
e2e_fail() { echo "FAIL $1: $2"; E2E_FAILED=$((E2E_FAILED + 1)); }

# e2e_spawn LOG CMD...: starts CMD in the background, logs to LOG, remembers its pid in
# E2E_LAST_PID and in the list that e2e_cleanup stops.
e2e_spawn() {
  local log=$1
  shift
  "$@" >"$log" 2>&1 &
  E2E_LAST_PID=$!
  E2E_PIDS+=("$E2E_LAST_PID")
}

# e2e_alive PID: running and not yet reaped (the state letter after the command name is not Z).
e2e_alive() {
  local state
  state=$(sed -n 's/^.*) \([A-Z]\).*/\1/p' "/proc/$1/stat" 2>/dev/null) || return 1
  [ -n "$state" ] && [ "$state" != Z ]
}

# e2e_stop PID: ends one process we started, politely first.
e2e_stop() {
  local pid=$1 i
  kill -0 "$pid" 2>/dev/null || return 0
  kill "$pid" 2>/dev/null || true
  for i in $(seq 1 20); do
    kill -0 "$pid" 2>/dev/null || { wait "$pid" 2>/dev/null || true; return 0; }
    sleep 0.1
  done
  kill -9 "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  return 0
}

e2e_cleanup() {
  local i
  for ((i = ${#E2E_PIDS[@]} - 1; i >= 0; i--)); do
    e2e_stop "${E2E_PIDS[$i]}"
  done
  E2E_PIDS=()
}

# e2e_wait TIMEOUT_SECONDS CMD...: polls CMD every 0.1 s until it succeeds.
e2e_wait() {
  local tries=$(($1 * 10))
  shift
  while [ "$tries" -gt 0 ]; do
    "$@" && return 0
    sleep 0.1
    tries=$((tries - 1))
  done
  return 1
}

e2e_free_display() {
  local n
  for n in $(seq 90 190); do
    if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then
      echo "$n"
      return 0
    fi
  done
  return 1
}

_e2e_display_up() { xdpyinfo >/dev/null 2>&1; }
_e2e_wm_up() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }

# e2e_start_x LOGDIR: Xvfb on a free display with openbox on it; exports DISPLAY.
e2e_start_x() {
  local logdir=$1 n
  n=$(e2e_free_display) || { echo "no free X display number" >&2; return 1; }
  e2e_spawn "$logdir/xvfb.log" Xvfb ":$n" -screen 0 "${E2E_SCREEN}x24" -noreset -nolisten tcp
  export DISPLAY=":$n"
  e2e_wait 10 _e2e_display_up || { echo "Xvfb did not start on :$n" >&2; return 1; }
  e2e_spawn "$logdir/openbox.log" openbox --sm-disable
  e2e_wait 10 _e2e_wm_up || { echo "openbox did not start" >&2; return 1; }
  # A plain backdrop colour, so that holes in a shaped window are easy to tell apart.
  xsetroot -solid '#2050a0'
}

# e2e_geometry WIN: prints "X Y WIDTH HEIGHT" of a window's area on the screen.
e2e_geometry() {
  # Without an id xwininfo would wait for a click on the screen.
  [ -n "$1" ] || return 1
  xwininfo -id "$1" 2>/dev/null | awk '
    /Absolute upper-left X:/ {x = $4} /Absolute upper-left Y:/ {y = $4}
    /^ *Width:/ {w = $2} /^ *Height:/ {h = $2}
    END { if (w == "") exit 1; print x, y, w, h }'
}

# e2e_net_wm_state WIN: the window's _NET_WM_STATE atoms, one a line.
e2e_net_wm_state() {
  xprop -id "$1" _NET_WM_STATE 2>/dev/null | sed -n 's/.*= //p' | tr ',' '\n' | tr -d ' '
}

# e2e_shape WIN: the bounding shape as "l,t,r,b" lines (needs E2E_SHAPE_TOOL).
e2e_shape() { "$E2E_SHAPE_TOOL" "$1"; }

# e2e_build_shape_tool DIR: compiles the shape reader into DIR.
e2e_build_shape_tool() {
  E2E_SHAPE_TOOL="$1/shape_rects"
  g++ -O1 -o "$E2E_SHAPE_TOOL" "$E2E_HERE/shape_rects.cpp" -lxcb-shape -lxcb
}

# e2e_setup DIR: the X server with its window manager and the shape reader, as every driver
# needs them; says which failed.
e2e_setup() {
  if ! e2e_start_x "$1"; then
    echo "FAIL setup: no X server with a window manager"
    return 1
  fi
  if ! e2e_build_shape_tool "$1"; then
    echo "FAIL setup: the shape reader did not build"
    return 1
  fi
}

# e2e_screenshot FILE: the whole screen as PNG.
e2e_screenshot() { import -window root "$1"; }

# e2e_pixels FILE X Y W H: prints "R G B" per pixel of the area, row by row (0..255).
e2e_pixels() {
  convert "$1" -crop "$4x$5+$2+$3" +repage -depth 8 txt:- |
    sed -n 's/^[0-9]*,[0-9]*: *(\([0-9]*\),\([0-9]*\),\([0-9]*\).*/\1 \2 \3/p'
}

# e2e_count_colour FILE X Y W H R G B TOLERANCE: how many pixels of the area are that colour.
e2e_count_colour() {
  e2e_pixels "$1" "$2" "$3" "$4" "$5" |
    awk -v r="$6" -v g="$7" -v b="$8" -v t="$9" '
      function d(a, c) { return a > c ? a - c : c - a }
      d($1, r) <= t && d($2, g) <= t && d($3, b) <= t { n++ }
      END { print n + 0 }'
}

# e2e_ini_value FILE SECTION KEY: the raw value text after "=", as written.
e2e_ini_value() {
  awk -v s="[$2]" -v k="$3" '
    { sub(/\r$/, "") }
    /^\[/ { in_s = ($0 == s); next }
    in_s && index($0, k "=") == 1 { print substr($0, length(k) + 2); exit }' "$1"
}
