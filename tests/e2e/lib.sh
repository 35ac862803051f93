# shellcheck shell=bash
# The desktop end-to-end library: processes started for a run (each stopped by its own pid), a
# bounded wait on state, X servers and window managers, window facts from X, input, screenshots
# and pixels, and the PASS/FAIL tally. Sourced by the drivers under tests/e2e/ (which set
# E2E_HERE to this folder), by the run command, a stage and the process benchmarks; safe under
# `set -e`. scenarios.sh adds the program: its start, its menu, its dialog, the shared scenarios.
#
# A new desktop gets a driver, tests/e2e/DESKTOP/run.sh (linux/run.sh is the plainest), that
# only sets up the desktop:
#   - source lib.sh, scenarios.sh, DESKTOP/scenarios.sh and what else it runs;
#   - take the program and the helper programs' folder (E2E_TOOLS: build/dev/tests/e2e, the
#     targets velmora_e2e_tools) from its command line; make E2E_WORK and `trap e2e_finish_work
#     EXIT`; copy the program to APP_EXE under E2E_WORK (E2E_SETTINGS beside it); set
#     APP_LAUNCHER to what runs it (empty, or (wine));
#   - start the desktop: e2e_setup (Xvfb and openbox), or e2e_start_xvfb with its own
#     arguments and e2e_start_wm with another window manager; override the hooks scenarios.sh
#     names where this desktop differs;
#   - run its scenario lists, `e2e_run e2e_run_scenarios DESKTOP_run_scenarios`, and end with
#     `e2e_summary DESKTOP`.
# A stage runs it (scripts/stages/NN-name.sh, see scripts/lib.sh) with
# `stage_tally NAME bash tests/e2e/DESKTOP/run.sh ...`, the stage's packages in
# scripts/packages/ and its time limit in scripts/test.sh.
#
# A new scenario is a function in scenarios.sh when every desktop runs it, else in
# DESKTOP/scenarios.sh (sc_ shared, wsc_ Wine, wl_ Wayland), added to that file's list
# function. It starts its own program (sc_fresh [SETTINGS LINE...]), so that nothing carries
# over from the scenario before; it waits on state with wait_until SECONDS CMD (no sleep
# to let something happen; a sleep only paces input or measures an interval); it prints
# exactly one e2e_pass or e2e_fail line (a check of its own needs a name of its own) and stops
# what it started (app_stop, e2e_stop).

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

# _e2e_ours PID: the process is a child of this shell (the parent field after the command name).
_e2e_ours() {
  local stat ppid
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
  read -r _ ppid _ <<<"${stat##*) }"
  [ "$ppid" = "$$" ] || [ "$ppid" = "$BASHPID" ]
}

# e2e_stop PID: ends one process we started, politely first.
e2e_stop() {
  local pid=$1 i
  kill -0 "$pid" 2>/dev/null || return 0
  # A pid that ended long ago may be another program's by now: only a child of this shell.
  _e2e_ours "$pid" || return 0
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

# wait_until SECONDS CMD...: runs CMD every 0.1 s until it succeeds (status 0) or SECONDS
# (whole or decimal) have passed since the call (status 1); CMD runs at least once.
wait_until() {
  local whole=${1%.*} frac end
  frac=${1#"$whole"}
  frac=${frac#.}000000
  end=$((${EPOCHREALTIME/[.,]/} + ${whole:-0} * 1000000 + 10#${frac:0:6}))
  shift
  while :; do
    "$@" && return 0
    [ "${EPOCHREALTIME/[.,]/}" -lt "$end" ] || return 1
    sleep 0.1
  done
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
# _e2e_display_ours N PID: display N answers and its lock names PID, so that a server started
# at the same moment by another run, which took the number first, is never taken for ours.
_e2e_display_ours() {
  local owner
  _e2e_display_up || return 1
  owner=$(tr -d ' \n' <"/tmp/.X$1-lock" 2>/dev/null) || return 1
  [ "$owner" = "$2" ]
}
_e2e_wm_up() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }

# e2e_start_xvfb LOGDIR [XVFB_ARG...]: Xvfb on a free display, one E2E_SCREEN screen unless
# the arguments give -screen options of their own (e.g. two screens and +xinerama); exports
# DISPLAY, its pid in E2E_XVFB_PID. Another run that took the same number meanwhile makes it
# try the next one.
e2e_start_xvfb() {
  local logdir=$1 n try screen=(-screen 0 "${E2E_SCREEN}x24")
  shift
  case " $* " in *" -screen "*) screen=() ;; esac
  for try in 1 2 3 4 5; do
    n=$(e2e_free_display) || { echo "no free X display number" >&2; return 1; }
    e2e_spawn "$logdir/xvfb-$n.log" Xvfb ":$n" "${screen[@]}" -noreset -nolisten tcp "$@"
    E2E_XVFB_PID=$E2E_LAST_PID
    export DISPLAY=":$n"
    if wait_until 10 _e2e_display_ours "$n" "$E2E_XVFB_PID"; then return 0; fi
    e2e_stop "$E2E_XVFB_PID"
    echo "Xvfb did not start on :$n (try $try)" >&2
  done
  return 1
}

# e2e_start_wm LOGDIR [CMD...]: a window manager on DISPLAY (openbox unless CMD), waited for
# until it has claimed the screen; its pid in E2E_WM_PID.
e2e_start_wm() {
  local logdir=$1
  shift
  [ $# -gt 0 ] || set -- openbox --sm-disable
  e2e_spawn "$logdir/$(basename "$1").log" "$@"
  E2E_WM_PID=$E2E_LAST_PID
  wait_until 10 _e2e_wm_up || { echo "$1 did not start" >&2; return 1; }
}

# e2e_start_x LOGDIR [XVFB_ARG...]: Xvfb with openbox and a plain backdrop colour, so that
# holes in a shaped window are easy to tell apart.
e2e_start_x() {
  e2e_start_xvfb "$@" && e2e_start_wm "$1" && xsetroot -solid '#2050a0'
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

# e2e_tool NAME: the path of a helper program built by the velmora_e2e_tools targets (in
# E2E_TOOLS, which the driver takes from its command line); fails, saying so, when it is not
# there.
e2e_tool() {
  local path="${E2E_TOOLS:?no E2E_TOOLS folder of helper programs}/$1"
  [ -x "$path" ] || {
    echo "no helper program $path: build velmora_e2e_tools (velmora_e2e_wayland_tools)" >&2
    return 1
  }
  echo "$path"
}

# e2e_shape WIN: the bounding shape as "l,t,r,b" lines.
e2e_shape() { "$E2E_TOOLS/velmora-shape-rects" "$1"; }

# e2e_setup DIR: the X server with its window manager, and the shape reader, as every driver
# needs them; says which failed.
e2e_setup() {
  if ! e2e_tool velmora-shape-rects >/dev/null; then
    echo "FAIL setup: no shape reader in ${E2E_TOOLS:-}"
    return 1
  fi
  if ! e2e_start_x "$1"; then
    echo "FAIL setup: no X server with a window manager"
    return 1
  fi
}

# e2e_drag X Y DX DY [STEPS [hold]]: a left drag as a hand makes it: press at X,Y, STEPS even
# motions (default 10) to X+DX,Y+DY, release (with "hold", the button stays down). The pauses
# are the hand's pace, not waits for a result: a window manager starts its move on the press,
# before the first motion.
e2e_drag() {
  local x=$1 y=$2 dx=$3 dy=$4 steps=${5:-10} i
  xdotool mousemove "$x" "$y" mousedown 1
  sleep 0.2
  for i in $(seq 1 "$steps"); do
    xdotool mousemove "$((x + dx * i / steps))" "$((y + dy * i / steps))"
    sleep 0.04
  done
  [ "${6:-}" = hold ] || xdotool mouseup 1
}

# e2e_finish_work: the driver's end: stops what the run started, then keeps E2E_WORK (logs
# and screenshots) when something failed and removes it otherwise.
e2e_finish_work() {
  e2e_cleanup
  if [ "$E2E_FAILED" -gt 0 ]; then
    echo "e2e: logs and screenshots kept in $E2E_WORK"
  else
    rm -rf "$E2E_WORK"
  fi
}

# e2e_run LIST...: runs the drivers' scenario lists (functions); where E2E_ONLY names scenario
# functions (e.g. E2E_ONLY="sc_restart_restores sc_about_dialog"), only those.
e2e_run() {
  local f
  # shellcheck disable=SC2086  # a list of names
  if [ -n "${E2E_ONLY:-}" ]; then set -- $E2E_ONLY; fi
  for f in "$@"; do "$f"; done
}

# e2e_summary NAME: the run's last line; the status says whether anything failed.
e2e_summary() {
  echo "e2e $1: $E2E_PASSED passed, $E2E_FAILED failed"
  [ "$E2E_FAILED" -eq 0 ]
}

# e2e_screenshot FILE: the whole screen as PNG (a server that stopped answering must not hold
# the run).
e2e_screenshot() { timeout -k 5 30 import -window root "$1"; }

# e2e_pixels FILE X Y W H: prints "R G B" per pixel of the area, row by row (0..255). Raw
# bytes rather than ImageMagick's text listing, which ImageMagick 7 prints with one value for a
# grey picture.
e2e_pixels() {
  convert "$1" -crop "$4x$5+$2+$3" +repage -depth 8 rgb:- | od -An -v -tu1 -w3 |
    awk 'NF == 3 { print $1, $2, $3 }'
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
