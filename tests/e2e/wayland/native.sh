# shellcheck shell=bash
# The scenarios on the program's native Wayland window (a layer surface under KWin and sway).
# Sourced by run.sh after lib.sh and scenarios.sh, with the compositor, its input helper and its
# screenshots running. No compositor tells another client where a layer surface lies, so the
# window is found in the compositor's own pictures: whatever is not the backdrop colour. The
# holes are judged the same way, and their clicks by a native Wayland window behind that logs
# them (weston's event demo).

# No X window and no X window states on this path.
E2E_EXPECT_STATES=""

# The corner where the pointer waits for each picture (sway paints it into the picture).
_wl_cursor_box="rectangle $((PARK_X - 4)),$((PARK_Y - 4)) $((PARK_X + 40)),$((PARK_Y + 40))"

# _wl_bbox FILE COLOUR [+|-]: the bounding box "X Y W H" of the pixels that are not COLOUR (+)
# or that are it (-), the pointer's corner left out; nothing when there are none.
_wl_bbox() {
  local first=black then=white
  [ "${3:-+}" = - ] && first=white then=black
  # The first replacement takes what is not COLOUR, the second COLOUR itself.
  convert "$1" -fill "#$BACKDROP" -draw "$_wl_cursor_box" -fuzz 3% \
    -fill "$first" +opaque "$2" -fill "$then" -opaque "$2" -format '%@\n' info: 2>/dev/null |
    sed -n 's/^\([1-9][0-9]*\)x\([1-9][0-9]*\)+\([0-9]*\)+\([0-9]*\)$/\3 \4 \1 \2/p'
}

# The window's rectangle from the bounding box of its outline, for the designs the scenarios
# show: Type1's panes run from (1,1) to (95,95) of 96 x 96, Type3's slits from (1,1) to
# (63,141) of 65 x 142. Any other box is given as it is, which no size check accepts.
declare -A WL_SIZE_OF_BOX=(["94 94"]="96 96" ["62 140"]="65 142")

# e2e_geometry [WIN]: "X Y W H" of the program's window as the compositor shows it now, or of
# the About dialog (WIN "about"). The main window's box is kept for app_popups.
e2e_geometry() {
  local shot="$E2E_WORK/geometry.png" x y w h
  e2e_screenshot "$shot" || return 1
  if [ "${1:-}" = about ]; then
    wl_dialog_box "$shot"
    return
  fi
  read -r x y w h < <(_wl_bbox "$shot" "#$BACKDROP" -) || return 1
  echo "$x $y $w $h" >"$E2E_WORK/main-box"
  echo "$((x - 1)) $((y - 1)) ${WL_SIZE_OF_BOX["$w $h"]:-$w $h}"
}

app_window() { app_running && e2e_geometry >/dev/null && echo native; }
e2e_net_wm_state() { :; }

# A menu of the program is open when the picture holds more than the window did last time.
app_popups() {
  local shot="$E2E_WORK/popups.png" box
  e2e_screenshot "$shot" || return 1
  box=$(_wl_bbox "$shot" "#$BACKDROP" -)
  [ -n "$box" ] && [ "$box" != "$(cat "$E2E_WORK/main-box" 2>/dev/null)" ] && echo menu
}

# The About dialog, while its face shows.
sc_about_window() {
  local shot="$E2E_WORK/about-window.png"
  e2e_screenshot "$shot" && [ -n "$(wl_dialog_box "$shot")" ] && echo about
}

# e2e_shape [WIN]: the outline as shown, "l,t,r,b" rectangles in window pixels, banded as a
# region is: the rows with the same runs of not-backdrop pixels make one band.
e2e_shape() {
  local shot="$E2E_WORK/shape.png" x y w h
  e2e_screenshot "$shot" || return 1
  read -r x y w h < <(_wl_bbox "$shot" "#$BACKDROP" -) || return 1
  read -r w h <<<"${WL_SIZE_OF_BOX["$w $h"]:-$w $h}"
  e2e_pixels "$shot" $((x - 1)) $((y - 1)) "$w" "$h" |
    awk -v cols="$w" -v r=$((16#${BACKDROP:0:2})) -v g=$((16#${BACKDROP:2:2})) \
      -v b=$((16#${BACKDROP:4:2})) '
      function d(p, q) { return p > q ? p - q : q - p }
      function flush(bottom,   n, i, runs, lr) {
        n = split(prev, runs, " ")
        for (i = 1; i <= n; i++) { split(runs[i], lr, "-"); print lr[1] "," top "," lr[2] "," bottom }
      }
      {
        px = (NR - 1) % cols; py = int((NR - 1) / cols)
        if (px == 0) { row = ""; start = -1 }
        inside = d($1, r) > 12 || d($2, g) > 12 || d($3, b) > 12
        if (inside && start < 0) start = px
        if (!inside && start >= 0) { row = row start "-" px " "; start = -1 }
        if (px == cols - 1) {
          if (start >= 0) row = row start "-" cols " "
          if (row != prev) { flush(py); prev = row; top = py }
        }
      }
      END { flush(int(NR / cols)) }'
}

# wl_dialog_box FILE: "X Y W H" of the dialog's face (Qt's window colour) in the picture, less
# the specks of that colour smaller than 5 x 5 (snowflakes; the snow window shows the night sky
# then, as the landscape's sky comes close to that colour).
wl_dialog_box() {
  convert "$1" -fill "#$BACKDROP" -draw "$_wl_cursor_box" -fuzz 3% -fill black +opaque '#efefef' \
    -fill white -opaque '#efefef' -morphology Open Square:2 -format '%@\n' info: 2>/dev/null |
    sed -n 's/^\([1-9][0-9]*\)x\([1-9][0-9]*\)+\([0-9]*\)+\([0-9]*\)$/\3 \4 \1 \2/p'
}

# wl_drag_to X Y: a left drag on the first slit of Type3 that brings the window's corner to X Y
# (from FROM_X FROM_Y when given, for a window that no longer stands out from what is behind).
wl_drag_to() {
  local x=${3:-} y=${4:-} _w _h
  [ -n "$x" ] || read -r x y _w _h < <(e2e_geometry) || return 1
  e2e_drag $((x + 7)) $((y + 70)) $(($1 - x)) $(($2 - y)) 10
  sleep 0.6
}

# The About dialog opened over the snow window: a centred layer surface of 263 x 75 whose face
# shows where the window, dragged there first, passes under it.
sc_native_about_above() {
  local name=about_dialog_above_window shot="$E2E_WORK/about.png" x y w h dx dy dw dh sw sh
  local top bottom face why=""
  read -r sw sh <<<"${E2E_SCREEN/x/ }"
  if ! sc_fresh_type3; then e2e_fail $name "$SC_WHY"; app_stop; return; fi
  wl_drag_to $((sw / 2 + 100)) $((sh / 2 - 60))
  read -r x y w h < <(e2e_geometry)
  sc_menu 7 70 Up Up Return
  if ! sc_wait_about 10; then e2e_fail $name "no dialog shown"; app_stop; return; fi
  sleep 0.5
  e2e_screenshot "$shot"
  read -r dx dy dw dh < <(wl_dialog_box "$shot")
  # Where the first slit passes under the dialog, the dialog's face shows.
  top=$((y > dy ? y : dy))
  bottom=$((y + h < dy + dh ? y + h : dy + dh))
  if [ "$dw $dh" != "263 75" ]; then
    why="dialog ${dw}x$dh, want 263x75"
  elif [ $((dx - (sw - dw) / 2)) -lt -1 ] || [ $((dx - (sw - dw) / 2)) -gt 1 ] ||
    [ $((dy - (sh - dh) / 2)) -lt -1 ] || [ $((dy - (sh - dh) / 2)) -gt 1 ]; then
    why="dialog at $dx,$dy, not centred on $E2E_SCREEN"
  elif [ $((x + 14)) -le "$dx" ] || [ $((x + 1)) -ge $((dx + dw)) ] || [ "$bottom" -le "$top" ]; then
    why="the window at $x,$y does not pass under the dialog at $dx,$dy"
  else
    face=$(e2e_count_colour "$shot" $((x + 1)) "$top" 13 $((bottom - top)) 239 239 239 3)
    [ "$face" -ge $((13 * (bottom - top) / 3)) ] ||
      why="the snow window covers the dialog ($face face pixels over its slit)"
  fi
  xdotool key Return
  sc_wait_about_gone 3 || why="${why:-Enter did not close the dialog}"
  app_stop
  if [ -n "$why" ]; then e2e_fail $name "$why"; return; fi
  e2e_pass $name
}

# A native Wayland window behind the holes: weston's event demo (on sway it fills the output,
# under KWin it floats), its red square found in the picture; the snow window is dragged over
# the square from where it was before the demo showed (the drags are exact, as exact_drags
# checks), since with the demo on screen the window no longer stands out from what is behind.
sc_native_hole_click() {
  local name=hole_click_to_wayland_window x0 y0 x y w h rx ry rw rh demo got="" shot point
  local demo_pid red=0 seen=0
  if ! sc_fresh_type3; then e2e_fail $name "$SC_WHY"; app_stop; return; fi
  read -r x0 y0 w h < <(e2e_geometry)
  e2e_spawn "$E2E_WORK/eventdemo.log" stdbuf -oL weston-eventdemo --no-border --log-button \
    --width 400 --height 400
  demo_pid=$E2E_LAST_PID
  WL_RED=
  if ! wait_until 10 _wl_demo_shown; then
    e2e_fail $name "weston-eventdemo did not show"
    e2e_stop "$demo_pid"
    app_stop
    return
  fi
  read -r rx ry rw rh <<<"$WL_RED"
  x=$((rx + (rw - w) / 2))
  y=$((ry + (rh - h) / 2))
  wl_drag_to "$x" "$y" "$x0" "$y0"
  # The two bars between the slits of Type3 show the red behind, all of them.
  shot="$E2E_WORK/over_wayland.png"
  e2e_screenshot "$shot"
  red=$(($(e2e_count_colour "$shot" $((x + 14)) $((y + 1)) 11 140 255 0 0 12) +
    $(e2e_count_colour "$shot" $((x + 38)) $((y + 1)) 12 140 255 0 0 12)))
  if [ "$red" != $(((11 + 12) * 140)) ]; then
    e2e_fail holes_show_wayland_window "$red of $(((11 + 12) * 140)) pixels of the bars are the red behind"
  else
    e2e_pass holes_show_wayland_window
  fi
  # A click beside the window, one in a hole, one on a slit: the demo sees the first two.
  demo=$(wl_presses "$E2E_WORK/eventdemo.log")
  for point in "$((rx + 4)) $((ry + 4))" "$((x + 19)) $((y + 70))" "$((x + 7)) $((y + 70))"; do
    xdotool mousemove "${point% *}" "${point#* }" click 1
    # A press that wrongly got through would show within this time.
    wait_until 1 _wl_presses_past "$E2E_WORK/eventdemo.log" $((demo + seen)) || true
    seen=$(($(wl_presses "$E2E_WORK/eventdemo.log") - demo))
    got="$got $seen"
  done
  e2e_stop "$demo_pid"
  app_stop
  if [ "$got" != " 1 2 2" ]; then
    e2e_fail $name "the demo's presses after a click beside, in a hole, on a slit:$got (want 1 2 2)"
    return
  fi
  e2e_pass $name
}

# A drag of many small motions ends exact too: each motion is read against the origin the
# compositor had when it sent it.
sc_native_long_drag() {
  local name=long_drag_exact dx dy
  if ! sc_fresh; then e2e_fail $name "$SC_WHY"; app_stop; return; fi
  sc_drag 150 90 30
  read -r dx dy <<<"$SC_MOVED"
  app_stop
  if [ "$dx $dy" != "150 90" ]; then
    e2e_fail $name "moved by $dx,$dy after a drag of 150,90 in 30 motions"
    return
  fi
  e2e_pass $name
}

# _wl_at X Y: the window's corner is at X,Y now.
_wl_at() { [ "$(e2e_geometry | cut -d' ' -f1-2)" = "$1 $2" ]; }

# Drags end exactly where the pointer took the grabbed point, however the compositor orders its
# reports: a short one, one motion, many motions, a long way back; and a pointer passing over
# the window with no button held moves nothing.
sc_native_exact_drags() {
  local name=exact_drags_native x y x1 y1 dx dy steps want bad="" i sx sy
  if ! sc_fresh; then e2e_fail $name "$SC_WHY"; app_stop; return; fi
  sc_wait_size 96 96 || true
  read -r sx sy <<<"${E2E_SCREEN/x/ }"
  wl_drag_to $((sx / 2)) $((sy / 2))
  for want in "6 4 3" "100 50 1" "100 50 30" "-200 -100 100"; do
    read -r dx dy steps <<<"$want"
    read -r x y _ _ < <(e2e_geometry)
    e2e_drag $((x + 20)) $((y + 20)) "$dx" "$dy" "$steps"
    wait_until 3 _wl_at $((x + dx)) $((y + dy)) || true
    read -r x1 y1 _ _ < <(e2e_geometry)
    [ "$((x1 - x)) $((y1 - y))" = "$dx $dy" ] ||
      bad="$bad moved by $((x1 - x)),$((y1 - y)) after a drag of $dx,$dy in $steps;"
    # Over the window and across it with no button held.
    for i in 1 2 3 4 5 6; do
      xdotool mousemove $((x1 + 10 * i)) $((y1 + 8 * i))
    done
    sleep 0.5
    read -r x y _ _ < <(e2e_geometry)
    [ "$x $y" = "$x1 $y1" ] || bad="$bad moved from $x1,$y1 to $x,$y with no button held;"
  done
  app_stop
  if [ -n "$bad" ]; then e2e_fail $name "$bad"; return; fi
  e2e_pass $name
}

# _wl_socket_in DIR: the name of the first Wayland socket in DIR.
_wl_socket_in() { find "$1" -maxdepth 1 -type s -name 'wayland-*' -printf '%f\n' | head -n 1; }
_wl_has_socket() { [ -n "$(_wl_socket_in "$1")" ]; }
# _wl_said LOG: what the program wrote, but Qt's notice of a runtime folder it does not own
# (sway's, which runs as another user).
_wl_said() { grep -v '^QStandardPaths: runtime directory' "$1"; }

# A compositor of the same kind of its own, ended under the program: the program ends with its
# own one line, once, and status 1 (Qt would tell from each of its threads, in its words).
sc_native_connection_lost() {
  local name=connection_lost_one_line dir="$E2E_WORK/lost" log="$E2E_WORK/lost-velmora.log"
  local comp_pid app_pid status=0 why=""
  mkdir -p "$dir"
  chmod 700 "$dir"
  if [ "$comp" = sway ]; then
    chown 65534:65534 "$dir"
    printf '%s\n' "output HEADLESS-1 resolution 640x480 position 0 0 bg #$BACKDROP solid_color" \
      'xwayland disable' >"$E2E_WORK/lost-sway.conf"
    chmod 644 "$E2E_WORK/lost-sway.conf"
    XDG_RUNTIME_DIR="$dir" HOME="$dir" WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 \
      WLR_RENDERER=pixman e2e_spawn "$E2E_WORK/lost-compositor.log" \
      setpriv --reuid=65534 --regid=65534 --clear-groups sway -c "$E2E_WORK/lost-sway.conf"
  else
    # On a bus of its own, so that the first KWin keeps its services.
    XDG_RUNTIME_DIR="$dir" KWIN_WAYLAND_NO_PERMISSION_CHECKS=1 e2e_spawn \
      "$E2E_WORK/lost-compositor.log" dbus-run-session -- "$E2E_WORK/kwin_wayland" --virtual \
      --socket wayland-lost --no-lockscreen --no-global-shortcuts --width 640 --height 480
  fi
  comp_pid=$E2E_LAST_PID
  if ! wait_until 30 _wl_has_socket "$dir"; then
    e2e_fail $name "the second $comp did not start"
    e2e_stop "$comp_pid"
    return
  fi
  rm -f "$E2E_SETTINGS"
  env -u DISPLAY -u QT_QPA_PLATFORM XDG_RUNTIME_DIR="$dir" WAYLAND_DISPLAY="$(_wl_socket_in "$dir")" \
    "$APP_EXE" >"$log" 2>&1 &
  app_pid=$!
  sleep 4
  if ! kill -0 "$app_pid" 2>/dev/null; then
    wait "$app_pid" || status=$?
    e2e_fail $name "the program ended before its compositor (status $status): $(head -n 2 "$log")"
    e2e_stop "$comp_pid"
    return
  fi
  # The compositor goes as in a crash (the wrapper first, then what it ran).
  pkill -KILL -P "$comp_pid" 2>/dev/null
  kill -KILL "$comp_pid" 2>/dev/null
  for _ in $(seq 1 100); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$app_pid" 2>/dev/null; then
    why="the program still runs 10 s after its compositor went"
    kill -KILL "$app_pid"
  fi
  wait "$app_pid" || status=$?
  wait "$comp_pid" 2>/dev/null
  if [ -z "$why" ]; then
    if [ "$status" != 1 ]; then
      why="status $status, want 1"
    elif [ "$(_wl_said "$log" | grep -c .)" != 1 ] ||
      ! _wl_said "$log" | grep -q '^velmora: the Wayland connection was lost ('; then
      why="the program said [$(_wl_said "$log" | tr '\n' '|')], want one line of its own"
    fi
  fi
  if [ -n "$why" ]; then e2e_fail $name "$why"; return; fi
  e2e_pass $name
}

# --- two outputs: a sway of its own with two headless outputs side by side, its own input
# helper and pictures (sway only: the harness's KWin and its pictures have one output)

# _wl2 COMMAND...: one command to the second sway's input helper.
_wl2() {
  local reply
  echo "$*" >&"${WL2_INPUT[1]}" || return 1
  read -r -t 30 -u "${WL2_INPUT[0]}" reply || reply="no answer"
  [ "$reply" = ok ]
}
# _wl2_box: "X Y W H" of what is not the backdrop on both outputs (the pointer parked and left
# out), or nothing.
_wl2_box() {
  local shot="$E2E_WORK/two-outputs.png" _wl_cursor_box="rectangle 596,436 640,479"
  # Parked, and hidden by then (an unplugged output moves where the parked pointer shows).
  _wl2 move 600 440 && sleep 0.5 || return 1
  WAYLAND_DISPLAY=$WL2_DISPLAY XDG_RUNTIME_DIR=$WL2_DIR grim "$shot" 2>>"$E2E_WORK/shot.log" || return 1
  _wl_bbox "$shot" "#$BACKDROP" -
}
_wl2_box_is() { [ "$(_wl2_box)" = "$1" ]; }
_wl2_start_box() { case "$(_wl2_box)" in "273 193 94 94" | "913 193 94 94") return 0 ;; esac; return 1; }
# _wl2_drag X Y DX DY STEPS: a left drag through the second sway.
_wl2_drag() {
  local i
  _wl2 move "$1" "$2" && _wl2 button 1 1 || return 1
  sleep 0.2
  for i in $(seq 1 "$5"); do
    _wl2 move $(($1 + $3 * i / $5)) $(($2 + $4 * i / $5)) || return 1
    sleep 0.04
  done
  _wl2 button 1 0
}

# A drag from one output onto the other and back ends exact and leaves no picture behind on
# either output (the window goes to the output under the pointer as it crosses); an output
# unplugged under the window brings the window back onto the one that is left.
sc_native_two_outputs() {
  local name=two_outputs comp_pid app_pid to from why="" box want x0 dx step wx x y w h other
  local unplug=""
  [ "$comp" = sway ] || return 0
  WL2_DIR="$E2E_WORK/two"
  mkdir -p "$WL2_DIR"
  chmod 700 "$WL2_DIR"
  chown 65534:65534 "$WL2_DIR"
  printf '%s\n' "output HEADLESS-1 resolution 640x480 position 0 0 bg #$BACKDROP solid_color" \
    "output HEADLESS-2 resolution 640x480 position 640 0 bg #$BACKDROP solid_color" \
    'xwayland disable' 'default_border none' 'focus_follows_mouse no' \
    'seat * hide_cursor 200' >"$E2E_WORK/two-sway.conf"
  chmod 644 "$E2E_WORK/two-sway.conf"
  XDG_RUNTIME_DIR="$WL2_DIR" HOME="$WL2_DIR" WLR_BACKENDS=headless WLR_HEADLESS_OUTPUTS=2 \
    WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman e2e_spawn "$E2E_WORK/two-compositor.log" \
    setpriv --reuid=65534 --regid=65534 --clear-groups sway -c "$E2E_WORK/two-sway.conf"
  comp_pid=$E2E_LAST_PID
  if ! wait_until 30 _wl_has_socket "$WL2_DIR"; then
    e2e_fail $name "the second sway did not start"
    return
  fi
  WL2_DISPLAY=$(_wl_socket_in "$WL2_DIR")
  mkfifo "$E2E_WORK/two.in" "$E2E_WORK/two.out"
  WAYLAND_DISPLAY=$WL2_DISPLAY XDG_RUNTIME_DIR=$WL2_DIR "$(e2e_tool velmora-wlr-input)" 1280x480 \
    <"$E2E_WORK/two.in" >"$E2E_WORK/two.out" 2>"$E2E_WORK/two-input.log" &
  E2E_PIDS+=("$!")
  exec {to}>"$E2E_WORK/two.in" {from}<"$E2E_WORK/two.out"
  WL2_INPUT=("$from" "$to")
  read -r -t 30 -u "$from" box || box=
  if [ "${box%% *}" != ready ]; then e2e_fail $name "no input through the second sway"; return; fi
  rm -f "$E2E_SETTINGS"
  env -u DISPLAY -u QT_QPA_PLATFORM XDG_RUNTIME_DIR="$WL2_DIR" WAYLAND_DISPLAY="$WL2_DISPLAY" \
    "$APP_EXE" >"$E2E_WORK/two-velmora.log" 2>&1 &
  app_pid=$!
  E2E_PIDS+=("$app_pid")
  # Type1 centred on the primary output, whichever the compositor lists first: its panes' box
  # from (273,193) of that output, 94 x 94.
  if ! wait_until 20 _wl2_start_box; then
    why="not shown centred on an output: $(_wl2_box)"
  else
    read -r x0 _ _ _ < <(_wl2_box)
    # Onto the other output in 30 motions, then back in 30.
    dx=$((x0 < 640 ? 400 : -400))
    for want in "$dx $((x0 + dx))" "$((-dx)) $x0"; do
      read -r step wx <<<"$want"
      read -r x y _ _ < <(_wl2_box)
      _wl2_drag $((x + 20)) $((y + 20)) "$step" 0 30
      wait_until 3 _wl2_box_is "$wx 193 94 94" ||
        why="${why:+$why; }after a drag by $step: [$(_wl2_box)], want [$wx 193 94 94] alone"
    done
    # The other output unplugged under the window: it comes back whole on the one left.
    _wl2_drag $((x0 + 20)) 213 "$dx" 0 30
    wait_until 3 _wl2_box_is "$((x0 + dx)) 193 94 94" || true
    other=$((x0 < 640 ? 2 : 1))
    export SWAYSOCK
    SWAYSOCK=$(find "$WL2_DIR" -maxdepth 1 -type s -name 'sway-ipc.*' | head -n 1)
    swaymsg output HEADLESS-$other disable >"$E2E_WORK/two-swaymsg.log" 2>&1
    sleep 2
    if swaymsg -r -t get_outputs 2>/dev/null | /usr/bin/python3 -c '
import json, sys
sys.exit(0 if any(o["name"] == sys.argv[1] and o.get("active") for o in json.load(sys.stdin)) else 1)
' "HEADLESS-$other"; then
      # sway 1.7's headless outputs cannot be disabled ("Failed to commit output").
      unplug="skip"
    else
      read -r x y w h < <(_wl2_box)
      # The output left shows at 0,0 of the pictures now.
      if [ -z "${w:-}" ] || [ "$w $h" != "94 94" ] || [ "$x" -lt 0 ] || [ $((x + w)) -gt 640 ] ||
        [ $((y + h)) -gt 480 ]; then
        unplug="the window shows at [${x:-} ${y:-} ${w:-} ${h:-}], not whole on the output left"
      fi
    fi
  fi
  kill -0 "$app_pid" 2>/dev/null || why="${why:+$why; }the program ended: $(head -n 2 "$E2E_WORK/two-velmora.log")"
  e2e_stop "$app_pid"
  echo quit >&"$to" 2>/dev/null
  e2e_stop "$comp_pid"
  if [ -n "$why" ]; then e2e_fail $name "$why"; else e2e_pass $name; fi
  case $unplug in
    "") [ -n "$why" ] || e2e_pass output_unplugged ;;
    skip) echo "SKIP output_unplugged: this sway cannot take a headless output away" ;;
    *) e2e_fail output_unplugged "$unplug" ;;
  esac
}

# wl_protocol_errors: what the program's log says of the compositor ending its connection.
wl_protocol_errors() {
  grep -hiE 'protocol error|error [0-9]+:|destroyed before|connection (broke|was lost)' \
    "$E2E_WORK/velmora.$APP_RUNS.log" 2>/dev/null | head -n 3
}

# The menus, a submenu and the About dialog opened and closed in every way, round after round:
# the role objects go before Qt's surfaces each time, so the compositor ends nothing (sway 1.10
# ends a client whose surface goes before its popup).
sc_native_menus_survive() {
  local name=menus_and_dialog_survive round why="" errors
  if ! sc_fresh_type3; then e2e_fail $name "$SC_WHY"; app_stop; return; fi
  for round in 1 2 3; do
    sc_menu 7 70 Escape
    # A submenu opened, then both closed by Escape.
    sc_menu 7 70 Down Down Down Down Right Escape Escape
    # A submenu left open and the whole menu dismissed by a click outside it.
    sc_menu 7 70 Down Down Right
    xdotool mousemove 900 120 click 1
    # An item of a submenu chosen.
    sc_menu 7 70 Down Down Right Down Return
    sc_menu 7 70 Up Up Return
    if ! sc_wait_about 10; then why="round $round: no About dialog"; break; fi
    xdotool key Return
    if ! sc_wait_about_gone 5; then why="round $round: Enter did not close the dialog"; break; fi
    app_running || { why="the program ended in round $round"; break; }
  done
  wait_until 5 _sc_no_popup || why="${why:-a menu is still open at the end}"
  app_running || why="${why:-the program ended}"
  errors=$(wl_protocol_errors)
  app_stop
  [ -z "$errors" ] || why="${why:+$why; }the log says: $errors"
  if [ -n "$why" ]; then e2e_fail $name "$why"; return; fi
  e2e_pass $name
}

# wl_keys LOG: how many key presses weston's event demo has logged.
wl_keys() { grep -cE '^key .*state: pressed' "$1" 2>/dev/null; }
_wl_keys_past() { [ "$(wl_keys "$1")" -gt "$2" ]; }

# After each way the menu closes (Escape, a click outside, an item chosen, the About dialog
# opened from it and closed), a native window behind takes the keyboard again when clicked,
# and while the menu or the dialog is open the keys go to them, not to that window. With the
# demo on screen the pictures no longer tell the window from what is behind: the window's place
# is read before, and the keys themselves show where the keyboard is.
sc_native_keys_after_menu() {
  local name=keys_reach_window_behind log="$E2E_WORK/keys.log" demo_pid x y w h rx ry rw rh
  local px py way n missed="" leaked=""
  if ! sc_fresh_type3; then e2e_fail $name "$SC_WHY"; app_stop; return; fi
  read -r x y w h < <(e2e_geometry)
  e2e_spawn "$log" stdbuf -oL weston-eventdemo --no-border --log-key --width 400 --height 400
  demo_pid=$E2E_LAST_PID
  WL_RED=
  if ! wait_until 10 _wl_demo_shown; then
    e2e_fail $name "weston-eventdemo did not show"
    e2e_stop "$demo_pid"
    app_stop
    return
  fi
  read -r rx ry rw rh <<<"$WL_RED"
  # A point of the demo's square away from the snow window (which is above it).
  px=$((rx + 6)) py=$((ry + 6))
  if [ $((x + w / 2)) -lt $((rx + rw / 2)) ]; then px=$((rx + rw - 6)); fi
  if [ $((y + h / 2)) -lt $((ry + rh / 2)) ]; then py=$((ry + rh - 6)); fi
  for way in before escape outside item about; do
    xdotool mousemove "$px" "$py" click 1
    sleep 0.3
    n=$(wl_keys "$log")
    if [ "$way" != before ]; then
      xdotool mousemove $((x + 7)) $((y + 70)) click 3
      sleep 1.5
      case $way in
        escape) xdotool key Escape ;;
        outside) xdotool key Down Down Right; xdotool mousemove 900 120 click 1 ;;
        item) xdotool key --delay 150 Down Down Right Return ;;
        about)
          xdotool key --delay 150 Up Up Return
          sleep 1.5
          xdotool key Return
          ;;
      esac
      sleep 1
      [ "$(wl_keys "$log")" = "$n" ] || leaked="$leaked $way"
      xdotool mousemove "$px" "$py" click 1
      sleep 0.3
      n=$(wl_keys "$log")
    fi
    xdotool key space
    wait_until 2 _wl_keys_past "$log" "$n" || missed="$missed $way"
  done
  e2e_stop "$demo_pid"
  app_stop
  if [ -n "$missed$leaked" ]; then
    e2e_fail $name "the window behind got no key after:${missed:- none}; got the keys meant for the menu or dialog in:${leaked:- none}"
    return
  fi
  e2e_pass $name
}

# While the About dialog is open the snow window is blocked: a drag does not move it, a right
# click opens no menu, and Return still closes the dialog after those clicks.
sc_native_dialog_modal() {
  local name=about_dialog_modal x y w h x1 y1 why=""
  if ! sc_fresh_type3; then e2e_fail $name "$SC_WHY"; app_stop; return; fi
  # Clear of the dialog, which is centred.
  wl_drag_to 120 120
  read -r x y w h < <(e2e_geometry)
  sc_menu 7 70 Up Up Return
  if ! sc_wait_about 10; then e2e_fail $name "no dialog shown"; app_stop; return; fi
  sleep 0.5
  e2e_drag $((x + 7)) $((y + 70)) 80 40 10
  sleep 0.5
  xdotool mousemove $((x + 7)) $((y + 70)) click 3
  sleep 1
  xdotool key Return
  if ! sc_wait_about_gone 5; then
    why="Enter did not close the dialog after a drag and a right click on the snow window"
    xdotool key Escape Escape Return
    sc_wait_about_gone 3 || true
  fi
  read -r x1 y1 _ _ < <(e2e_geometry)
  if [ "$x1 $y1" != "$x $y" ]; then
    why="${why:+$why; }the window moved from $x,$y to $x1,$y1 while the dialog was open"
  fi
  _sc_no_popup || why="${why:+$why; }a menu opened while the dialog was open"
  app_stop
  if [ -n "$why" ]; then e2e_fail $name "$why"; return; fi
  e2e_pass $name
}

# The shared scenarios but the one with an X window behind (which would stand out in the
# pictures as much as the window), the holes judged against the outline the design should have
# (the compositor tells nobody the input region), and the native window's own.
wl_native_scenarios() {
  sc_first_start
  sc_choose_type3
  sc_left_drag_moves
  sc_backdrop_effect
  sc_about_dialog
  sc_exit_writes_settings
  sc_restart_restores
  WL_SHAPE_RECTS=$SHAPE3_RECTS wl_holes_clear_after holes_clear_after_menu menu
  WL_SHAPE_RECTS=$SHAPE3_RECTS wl_holes_clear_after holes_clear_after_drag drag
  sc_exact_drags "exact_drags_$comp"
  sc_native_long_drag
  sc_native_exact_drags
  sc_native_hole_click
  # An X window behind, through XWayland (sway runs without one here).
  [ "$comp" = sway ] || E2E_MAP_SETTLE=1 sc_click_through_hole
  sc_native_about_above
  sc_native_menus_survive
  sc_native_keys_after_menu
  sc_native_dialog_modal
  sc_native_connection_lost
  sc_native_two_outputs
}
