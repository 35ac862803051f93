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
app_start() {
  e2e_spawn "$E2E_WORK/velmora.$((++APP_RUNS)).log" "$E2E_WORK/app/velmora"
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

# Where the server offers a 32-bit visual with alpha (Xvfb does), the window uses it, so that a
# compositing manager shows the holes as what lies behind; the shape and picture checks of the
# scenarios above ran on it.
sc_alpha_visual() {
  local name=alpha_visual depth visuals
  rm -f "$E2E_SETTINGS"
  app_start
  if ! sc_wait_window 20; then e2e_fail $name "no window"; app_stop; return; fi
  depth=$(xwininfo -id "$WIN" | sed -n 's/^ *Depth: *//p')
  visuals=$(xdpyinfo)
  app_stop
  if ! grep -q 'depth: *32 planes' <<<"$visuals"; then
    e2e_fail $name "the X server offers no 32-bit visual to test with"
  elif [ "$depth" != 32 ]; then
    e2e_fail $name "window depth $depth, want 32 (ARGB)"
  else
    e2e_pass $name
  fi
}
sc_alpha_visual

sc_exact_drags exact_drags_openbox

# The program's windows other than the main one that are on screen now (the open menus).
_sc_popups() {
  local w
  for w in $(xdotool search --onlyvisible --pid "$APP_PID" 2>/dev/null); do
    [ "$w" != "$WIN" ] && echo "$w"
  done
}

# Menu items are chosen with the left button: with 窓の種類 open, a right click on Type3
# reshapes nothing and leaves the menu open; a left click at the same point chooses Type3.
sc_right_click_chooses_nothing() {
  local name=right_click_chooses_nothing sub="" w x y wd ht best=-1 px py
  rm -f "$E2E_SETTINGS"
  app_start
  if ! sc_wait_window 20; then e2e_fail $name "no window"; app_stop; return; fi
  sc_wait_size 96 96 || true
  SC_MENU_WAIT=2
  sc_menu 20 20 Down Right
  sleep 0.8
  # The submenu lies right of the main menu.
  for w in $(_sc_popups); do
    read -r x y wd ht < <(e2e_geometry "$w")
    if [ "$x" -gt "$best" ]; then best=$x; sub="$x $y $wd $ht"; fi
  done
  if [ -z "$sub" ] || [ "$(_sc_popups | wc -l)" -lt 2 ]; then
    e2e_fail $name "the submenu 窓の種類 did not open"
    app_stop
    return
  fi
  read -r x y wd ht <<<"$sub"
  # The third of six rows of equal height.
  px=$((x + wd / 2))
  py=$((y + ht * 5 / 12))
  xdotool mousemove "$px" "$py"
  sleep 0.3
  xdotool click 3
  sleep 0.8
  if ! _sc_size_is 96 96; then
    e2e_fail $name "a right click on Type3 made the window $(e2e_geometry "$WIN" | cut -d' ' -f3-)"
    app_stop
    return
  fi
  if [ "$(_sc_popups | wc -l)" -lt 2 ]; then
    e2e_fail $name "a right click on Type3 closed the menu"
    app_stop
    return
  fi
  xdotool click 1
  if ! sc_wait_size 65 142; then
    e2e_fail $name "a left click at the same point did not choose Type3"
    app_stop
    return
  fi
  app_stop
  e2e_pass $name
}
sc_right_click_chooses_nothing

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
  sc_exact_drags exact_drags_without_window_manager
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

# Frames reach the screen through memory shared with the X server where it offers MIT-SHM
# (Xvfb does), else with plain requests: on both, the landscape shows and the snow moves.
_sc_frames_shown() {
  local name=$1 x y _w _h a="$E2E_WORK/$1-a.png" b="$E2E_WORK/$1-b.png" grey green white moved
  printf '[Inf]\nWINDOW= 2\nCOUNT= 3\nPOWER= 2\nEFFECT= 2\nXPOS= 6000\nYPOS= 4500\n' \
    >"$E2E_SETTINGS"
  app_start
  if ! sc_wait_window 20; then e2e_fail "$name" "no window"; app_stop; return; fi
  sleep 0.5
  read -r x y _w _h < <(e2e_geometry "$WIN")
  e2e_screenshot "$a"
  sleep 0.3
  e2e_screenshot "$b"
  app_stop
  # Inside the first slit: sky at the top, the trees' green, snow at the bottom.
  grey=$(e2e_count_colour "$a" $((x + 2)) $((y + 1)) 10 4 192 192 192 6)
  green=$(e2e_count_colour "$a" $((x + 2)) $((y + 101)) 11 16 0 128 0 40)
  white=$(e2e_count_colour "$a" $((x + 2)) $((y + 126)) 10 14 255 255 255 4)
  convert "$a" -crop "11x140+$((x + 2))+$y" +repage "$a.slit.png"
  convert "$b" -crop "11x140+$((x + 2))+$y" +repage "$b.slit.png"
  moved=$(compare -metric AE "$a.slit.png" "$b.slit.png" null: 2>&1)
  if [ "$grey" -lt 24 ] || [ "$green" -lt 5 ] || [ "$white" -lt 126 ]; then
    e2e_fail "$name" "no landscape: sky $grey/40 grey, trees $green green, snow $white/140 white"
  elif ! [ "${moved%% *}" -gt 0 ] 2>/dev/null; then
    e2e_fail "$name" "the snow stood still for 0.3 s ($moved pixels changed)"
  else
    e2e_pass "$name"
  fi
}
sc_frames_without_shared_memory() {
  local wm_display=$DISPLAY n
  _sc_frames_shown frames_shared_memory
  n=$(e2e_free_display) || { e2e_fail frames_without_shared_memory "no free X display"; return; }
  e2e_spawn "$E2E_WORK/xvfb-noshm.log" Xvfb ":$n" -screen 0 "${E2E_SCREEN}x24" -noreset \
    -nolisten tcp -extension MIT-SHM
  local xvfb_pid=$E2E_LAST_PID
  export DISPLAY=":$n"
  if e2e_wait 10 _e2e_display_up; then
    if xdpyinfo | grep -q MIT-SHM; then
      e2e_fail frames_without_shared_memory "the X server still offers MIT-SHM"
    else
      _sc_frames_shown frames_without_shared_memory
    fi
  else
    e2e_fail frames_without_shared_memory "no X server without MIT-SHM"
  fi
  e2e_stop "$xvfb_pid"
  export DISPLAY=$wm_display
}
sc_frames_without_shared_memory
echo "e2e linux: $E2E_PASSED passed, $E2E_FAILED failed"
[ "$E2E_FAILED" -eq 0 ]
