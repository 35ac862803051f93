#!/usr/bin/env bash
# Runs the desktop scenarios against the Linux build: a fresh copy of `velmora` in a temp
# folder (its settings file lies beside it), Xvfb with openbox, xdotool for the user.
# Usage: run.sh PATH/TO/velmora   (exit status 1 when a scenario failed)
set -uo pipefail
E2E_HERE=$(cd "$(dirname "$0")/.." && pwd)
source "$E2E_HERE/lib.sh"
source "$E2E_HERE/scenarios.sh"

exe=${1:?usage: run.sh PATH/TO/velmora}
[ -x "$exe" ] || { echo "FAIL setup: $exe is not an executable"; exit 1; }

E2E_WORK=$(mktemp -d /tmp/velmora-e2e.XXXXXX)
finish() {
  e2e_cleanup
  if [ "$E2E_FAILED" -gt 0 ]; then
    echo "e2e: logs and screenshots kept in $E2E_WORK"
  else
    rm -rf "$E2E_WORK"
  fi
}
trap finish EXIT
trap 'exit 130' INT TERM

mkdir -p "$E2E_WORK/app" "$E2E_WORK/runtime"
chmod 700 "$E2E_WORK/runtime"
cp "$exe" "$E2E_WORK/app/velmora"
E2E_SETTINGS="$E2E_WORK/app/velmora.ini"
export XDG_RUNTIME_DIR="$E2E_WORK/runtime" QT_QPA_PLATFORM=xcb
unset WAYLAND_DISPLAY

APP_PID=
APP_EXE="$E2E_WORK/app/velmora"
APP_PREFIX=()
app_start() {
  e2e_spawn "$E2E_WORK/velmora.$((++APP_RUNS)).log" "${APP_PREFIX[@]}" "$APP_EXE"
  APP_PID=$E2E_LAST_PID
}
# Running and not yet reaped: the state letter after the command name is not Z.
app_running() {
  local state
  state=$(sed -n 's/^.*) \([A-Z]\).*/\1/p' "/proc/$APP_PID/stat" 2>/dev/null) || return 1
  [ -n "$state" ] && [ "$state" != Z ]
}
app_stop() { e2e_stop "$APP_PID"; }
APP_RUNS=0

e2e_setup "$E2E_WORK" || exit 1

e2e_run_scenarios

# Without a window manager there is no system move: the window follows the pointer itself.
sc_drag_without_window_manager() {
  local name=drag_without_window_manager wm_display=$DISPLAY n x0 y0 x1 y1 _w _h i
  n=$(e2e_free_display) || { e2e_fail $name "no free X display number"; return; }
  e2e_spawn "$E2E_WORK/xvfb-bare.log" Xvfb ":$n" -screen 0 "${E2E_SCREEN}x24" -noreset -nolisten tcp
  local xvfb_pid=$E2E_LAST_PID
  export DISPLAY=":$n"
  rm -f "$E2E_SETTINGS"
  if e2e_wait 10 _e2e_display_up && app_start && sc_wait_window 20; then
    read -r x0 y0 _w _h < <(e2e_geometry "$WIN")
    xdotool mousemove $((x0 + 20)) $((y0 + 20)) mousedown 1
    for i in $(seq 1 12); do
      xdotool mousemove $((x0 + 20 + i * 10)) $((y0 + 20 + i * 5))
      sleep 0.04
    done
    xdotool mouseup 1
    sleep 0.4
    read -r x1 y1 _w _h < <(e2e_geometry "$WIN")
    if [ "$((x1 - x0)) $((y1 - y0))" = "120 60" ]; then
      e2e_pass $name
    else
      e2e_fail $name "moved by $((x1 - x0)),$((y1 - y0)) after a drag of 120,60"
    fi
  else
    e2e_fail $name "no window on a display without a window manager"
  fi
  app_stop
  e2e_stop "$xvfb_pid"
  export DISPLAY=$wm_display
}
sc_drag_without_window_manager

# At two device pixels per pixel: the outline doubles exactly and every pixel is a sharp
# 2 x 2 square (sampling down and up again changes nothing).
sc_scaled_by_two() {
  local name=scaled_by_two x y w h shot="$E2E_WORK/scaled.png" diff
  rm -f "$E2E_SETTINGS"
  QT_SCALE_FACTOR=2 app_start
  if ! sc_wait_window 20; then e2e_fail $name "no window at scale 2"; app_stop; return; fi
  sc_wait_size 192 192 || true
  sleep 0.5
  read -r x y w h < <(e2e_geometry "$WIN")
  if [ "$w $h" != "192 192" ]; then e2e_fail $name "size ${w}x$h, want 192x192"; app_stop; return; fi
  if ! sc_shape_is "2,2,94,92 102,2,190,92 2,102,94,190 102,102,190,190"; then
    e2e_fail $name "$SC_WHY"
    app_stop
    return
  fi
  e2e_screenshot "$shot"
  app_stop
  convert "$shot" -crop "192x192+$x+$y" +repage "$E2E_WORK/scaled-window.png"
  convert "$E2E_WORK/scaled-window.png" -sample 50% -sample 200% "$E2E_WORK/scaled-resampled.png"
  diff=$(compare -metric AE "$E2E_WORK/scaled-window.png" "$E2E_WORK/scaled-resampled.png" \
    null: 2>&1)
  if [ "$diff" != 0 ]; then e2e_fail $name "$diff pixels are not part of a sharp 2 x 2 square"; return; fi
  e2e_pass $name
}
sc_scaled_by_two
source "$E2E_HERE/settings_scenarios.sh"
source "$E2E_HERE/linux/settings.sh"
linux_settings_scenarios
echo "e2e linux: $E2E_PASSED passed, $E2E_FAILED failed"
[ "$E2E_FAILED" -eq 0 ]
