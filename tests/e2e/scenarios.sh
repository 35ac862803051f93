# shellcheck shell=bash
# The end-to-end scenarios that every desktop runs against the real program. A driver sources
# lib.sh and this file, starts an X server with a window manager, and defines:
#   app_start          start the program in the background (its pid in APP_PID)
#   app_running        succeed while the program runs
#   app_stop           end the program
#   E2E_SETTINGS       the settings file beside the executable
# It may override app_window (how the main window is found) and E2E_EXPECT_STATES.
# Each scenario prints one "PASS name" or "FAIL name: why" line.

E2E_EXPECT_STATES=${E2E_EXPECT_STATES:-_NET_WM_STATE_ABOVE _NET_WM_STATE_SKIP_TASKBAR _NET_WM_STATE_SKIP_PAGER}
E2E_KEY_DELAY=${E2E_KEY_DELAY:-150}
# The blank the program writes in front of a non-negative value; a profile service that drops
# it (Wine's does) sets this empty.
E2E_VALUE_BLANK=${E2E_VALUE_BLANK- }

SHAPE1_RECTS="1,1,47,46 51,1,95,46 1,51,47,95 51,51,95,95"
SHAPE3_RECTS="1,1,14,141 25,1,38,141 50,1,63,141"

app_window() { xdotool search --onlyvisible --name '^Form1$' 2>/dev/null | head -n 1; }

# The main window once it is shown, in WIN; false after the timeout.
_sc_find_window() {
  WIN=$(app_window)
  [ -n "$WIN" ]
}
sc_wait_window() { WIN=; e2e_wait "${1:-15}" _sc_find_window; }

_sc_size_is() { [ "$(e2e_geometry "$WIN" | cut -d' ' -f3-)" = "$1 $2" ]; }
sc_wait_size() { e2e_wait "${3:-5}" _sc_size_is "$1" "$2"; }

# Rectangles sorted, so that the server's own banding order does not matter.
_sc_sorted() { tr ' ' '\n' | sed '/^$/d' | sort | tr '\n' ' ' | sed 's/ $//'; }
sc_shape_is() {
  local got want
  got=$(e2e_shape "$WIN" | _sc_sorted)
  want=$(echo "$1" | _sc_sorted)
  [ "$got" = "$want" ] || { SC_WHY="shape is [$got], want [$want]"; return 1; }
}

# sc_click BUTTON DX DY: a click at a point of the main window.
sc_click() {
  local x y _w _h
  read -r x y _w _h < <(e2e_geometry "$WIN")
  xdotool mousemove "$((x + $2))" "$((y + $3))" click "$1"
}

# sc_menu DX DY KEY...: right-click at a pane, then work the popup with the keyboard.
sc_menu() {
  local dx=$1 dy=$2
  shift 2
  sc_click 3 "$dx" "$dy"
  # The first popup also loads the Japanese fonts, which takes a while on a cold cache.
  sleep "${SC_MENU_WAIT:-2}"
  SC_MENU_WAIT=0.8
  xdotool key --delay "$E2E_KEY_DELAY" "$@"
}

_sc_not_running() { ! app_running; }

# sc_drag DX DY [STEPS]: a left drag from a point of the first pane by (DX, DY) in STEPS even
# motions; leaves the move in SC_MOVED as "dx dy".
sc_drag() {
  local x0 y0 x1 y1 _w _h px py i steps=${3:-10}
  read -r x0 y0 _w _h < <(e2e_geometry "$WIN")
  px=$((x0 + 20))
  py=$((y0 + 20))
  xdotool mousemove "$px" "$py" mousedown 1
  sleep 0.2
  for i in $(seq 1 "$steps"); do
    xdotool mousemove "$((px + $1 * i / steps))" "$((py + $2 * i / steps))"
    sleep 0.04
  done
  xdotool mouseup 1
  sleep 0.6
  read -r x1 y1 _w _h < <(e2e_geometry "$WIN")
  SC_MOVED="$((x1 - x0)) $((y1 - y0))"
}

# sc_open_about: a start with the About dialog opened from the menu, its window in DLG; on
# failure SC_WHY says what was missing.
sc_open_about() {
  app_start
  if ! sc_wait_window 20; then SC_WHY="no window"; return 1; fi
  # shellcheck disable=SC2034  # read by sc_menu: the first popup of this process
  SC_MENU_WAIT=2
  sc_menu 20 20 Up Up Return
  if ! e2e_wait 5 sh -c "xdotool search --onlyvisible --name '^バージョン情報\$' >/dev/null"; then
    SC_WHY="no dialog"
    return 1
  fi
  # shellcheck disable=SC2034  # read by the callers
  DLG=$(xdotool search --onlyvisible --name '^バージョン情報$' | head -n 1)
  sleep 0.5
}

# sc_exact_drags NAME: on a fresh start, a click moves nothing and drags of (6, 4) and
# (100, 50) move the window by exactly that, give or take a pixel.
sc_exact_drags() {
  local name=$1 dx dy want wx wy steps bad=""
  rm -f "$E2E_SETTINGS"
  app_start
  if ! sc_wait_window 20; then e2e_fail "$name" "no window"; app_stop; return; fi
  sc_wait_size 96 96 || true
  sleep 0.3
  for want in "0 0 0" "6 4 3" "100 50 10"; do
    read -r wx wy steps <<<"$want"
    sc_drag "$wx" "$wy" "$steps"
    read -r dx dy <<<"$SC_MOVED"
    if [ $((dx - wx)) -lt -1 ] || [ $((dx - wx)) -gt 1 ] || [ $((dy - wy)) -lt -1 ] ||
      [ $((dy - wy)) -gt 1 ]; then
      bad="$bad moved by $dx,$dy after a drag of $wx,$wy;"
    fi
  done
  app_stop
  if [ -n "$bad" ]; then e2e_fail "$name" "$bad"; return; fi
  e2e_pass "$name"
}

# --- the scenarios, in the order they build on each other

sc_first_start() {
  local name=first_start x y w h sw sh state missing="" dark
  rm -f "$E2E_SETTINGS"
  app_start
  if ! sc_wait_window 20; then e2e_fail $name "no visible window titled Form1"; return; fi
  sc_wait_size 96 96 || true
  read -r x y w h < <(e2e_geometry "$WIN")
  read -r sw sh < <(echo "$E2E_SCREEN" | tr 'x' ' ')
  if [ "$w $h" != "96 96" ]; then e2e_fail $name "size ${w}x$h, want 96x96"; return; fi
  if [ "$x $y" != "$(((sw - 96) / 2)) $(((sh - 96) / 2))" ]; then
    e2e_fail $name "at $x,$y, not centred on ${sw}x$sh"
    return
  fi
  if ! sc_shape_is "$SHAPE1_RECTS"; then e2e_fail $name "$SC_WHY"; return; fi
  state=$(e2e_net_wm_state "$WIN")
  for atom in $E2E_EXPECT_STATES; do
    echo "$state" | grep -qx "$atom" || missing="$missing $atom"
  done
  if [ -n "$missing" ]; then e2e_fail $name "_NET_WM_STATE lacks$missing"; return; fi
  # The night sky fills the panes; the corner outside the outline shows the backdrop.
  sleep 0.3
  e2e_screenshot "$E2E_WORK/first.png"
  dark=$(e2e_count_colour "$E2E_WORK/first.png" $((x + 5)) $((y + 5)) 30 30 0 0 0 40)
  if [ "$dark" -lt 600 ]; then e2e_fail $name "panes are not dark ($dark of 900)"; return; fi
  if [ "$(e2e_count_colour "$E2E_WORK/first.png" "$x" "$y" 1 1 32 80 160 8)" != 1 ]; then
    e2e_fail $name "the corner outside the outline is drawn"
    return
  fi
  e2e_pass $name
}

sc_choose_type3() {
  local name=choose_type3 before after
  before=$(e2e_geometry "$WIN" | cut -d' ' -f1-2)
  sc_menu 20 20 Down Right Down Down Return
  if ! sc_wait_size 65 142; then
    e2e_fail $name "size $(e2e_geometry "$WIN" | cut -d' ' -f3- | tr ' ' x), want 65x142"
    return
  fi
  if ! sc_shape_is "$SHAPE3_RECTS"; then e2e_fail $name "$SC_WHY"; return; fi
  after=$(e2e_geometry "$WIN" | cut -d' ' -f1-2)
  if [ "$before" != "$after" ]; then e2e_fail $name "moved from $before to $after"; return; fi
  e2e_pass $name
}

sc_click_through_hole() {
  local name=click_through_hole x y _w _h log="$E2E_WORK/xev.log" xev_pid presses
  read -r x y _w _h < <(e2e_geometry "$WIN")
  # A window that reports its button presses, lying under the whole snow window.
  e2e_spawn "$log" stdbuf -oL xev -geometry "160x220+$((x - 40))+$((y - 30))" -event button
  xev_pid=$E2E_LAST_PID
  if ! e2e_wait 10 sh -c "xdotool search --onlyvisible --name '^Event Tester$' >/dev/null"; then
    e2e_fail $name "the window behind did not appear"
    e2e_stop "$xev_pid"
    return
  fi
  sleep 0.5
  sc_click 1 19 70  # between the first two slits
  sleep 0.4
  sc_click 1 7 70   # on the first slit: the snow window takes it
  sleep 0.4
  presses=$(grep -c '^ButtonPress' "$log")
  e2e_stop "$xev_pid"
  if [ "$presses" != 1 ]; then
    e2e_fail $name "the window behind saw $presses presses, want exactly the one in the hole"
    return
  fi
  e2e_pass $name
}

sc_left_drag_moves() {
  local name=left_drag_moves x0 y0 x1 y1 _w _h px py i dx dy
  read -r x0 y0 _w _h < <(e2e_geometry "$WIN")
  px=$((x0 + 7))
  py=$((y0 + 70))
  xdotool mousemove "$px" "$py" mousedown 1
  sleep 0.2
  for i in $(seq 1 12); do
    xdotool mousemove "$((px + i * 10))" "$((py + i * 5))"
    sleep 0.04
  done
  xdotool mouseup 1
  sleep 0.6
  read -r x1 y1 _w _h < <(e2e_geometry "$WIN")
  dx=$((x1 - x0))
  dy=$((y1 - y0))
  # The grabbed point stays under the pointer from the press: the window moves as far as it.
  if [ "$dx" -lt 119 ] || [ "$dx" -gt 121 ] || [ "$dy" -lt 59 ] || [ "$dy" -gt 61 ]; then
    e2e_fail $name "moved by $dx,$dy after a drag of 120,60"
    return
  fi
  e2e_pass $name
}

sc_backdrop_effect() {
  local name=backdrop_effect x y _w _h shot="$E2E_WORK/backdrop.png" grey white green
  sc_menu 7 70 Down Down Down Down Right Down Down Return
  sleep 1
  read -r x y _w _h < <(e2e_geometry "$WIN")
  e2e_screenshot "$shot"
  # Inside the first slit: sky at the top, the trees' green, pure snow at the bottom.
  grey=$(e2e_count_colour "$shot" $((x + 2)) $((y + 1)) 10 4 192 192 192 6)
  green=$(e2e_count_colour "$shot" $((x + 2)) $((y + 101)) 11 16 0 128 0 40)
  white=$(e2e_count_colour "$shot" $((x + 2)) $((y + 126)) 10 14 255 255 255 4)
  if [ "$grey" -lt 24 ] || [ "$green" -lt 5 ] || [ "$white" -lt 126 ]; then
    e2e_fail $name "no landscape: sky $grey/40 grey, trees $green green, snow $white/140 white"
    return
  fi
  e2e_pass $name
}

sc_about_dialog() {
  local name=about_dialog dlg _x _y w h
  sc_menu 7 70 Up Up Return
  if ! e2e_wait 5 sh -c "xdotool search --onlyvisible --name '^バージョン情報\$' >/dev/null"; then
    e2e_fail $name "no dialog titled バージョン情報"
    return
  fi
  dlg=$(xdotool search --onlyvisible --name '^バージョン情報$' | head -n 1)
  read -r _x _y w h < <(e2e_geometry "$dlg")
  xdotool key Escape
  sleep 0.5
  if ! xdotool search --onlyvisible --name '^バージョン情報$' >/dev/null; then
    e2e_fail $name "Escape closed the dialog"
    return
  fi
  xdotool key Return
  if ! e2e_wait 3 sh -c "! xdotool search --onlyvisible --name '^バージョン情報\$' >/dev/null"; then
    e2e_fail $name "Enter did not close the dialog"
    return
  fi
  if [ "$w $h" != "263 75" ]; then e2e_fail $name "client area ${w}x$h, want 263x75"; return; fi
  e2e_pass $name
}

sc_exit_writes_settings() {
  local name=exit_writes_settings x y _w _h key want got bad=""
  read -r x y _w _h < <(e2e_geometry "$WIN")
  sc_menu 7 70 Up Return
  if ! e2e_wait 5 _sc_not_running; then e2e_fail $name "still running after 終了"; return; fi
  if [ ! -f "$E2E_SETTINGS" ]; then e2e_fail $name "no settings file $E2E_SETTINGS"; return; fi
  for pair in "WINDOW=${E2E_VALUE_BLANK}2" "COUNT=${E2E_VALUE_BLANK}2" "POWER=${E2E_VALUE_BLANK}1" \
    "EFFECT=${E2E_VALUE_BLANK}2"; do
    key=${pair%%=*}
    want=${pair#*=}
    got=$(e2e_ini_value "$E2E_SETTINGS" Inf "$key")
    [ "$got" = "$want" ] || bad="$bad $key=[$got]"
  done
  for pair in "XPOS=$((x * 15))" "YPOS=$((y * 15))"; do
    key=${pair%%=*}
    want=${pair#*=}
    got=$(e2e_ini_value "$E2E_SETTINGS" Inf "$key")
    awk -v g="$got" -v w="$want" 'BEGIN { exit !(g != "" && g + 0 == w + 0) }' ||
      bad="$bad $key=[$got] (want $want)"
  done
  if [ -n "$bad" ]; then e2e_fail $name "wrong values:$bad"; return; fi
  SC_SAVED_POS="$x $y"
  e2e_pass $name
}

sc_restart_restores() {
  local name=restart_restores x y w h shot="$E2E_WORK/restart.png" grey
  app_start
  if ! sc_wait_window 20; then e2e_fail $name "no window on the second start"; app_stop; return; fi
  sc_wait_size 65 142 || true
  read -r x y w h < <(e2e_geometry "$WIN")
  if [ "$w $h" != "65 142" ]; then e2e_fail $name "size ${w}x$h, want 65x142"; app_stop; return; fi
  if [ "$x $y" != "${SC_SAVED_POS:-none}" ]; then
    e2e_fail $name "at $x $y, want ${SC_SAVED_POS:-the saved position}"
    app_stop
    return
  fi
  if ! sc_shape_is "$SHAPE3_RECTS"; then e2e_fail $name "$SC_WHY"; app_stop; return; fi
  sleep 0.5
  e2e_screenshot "$shot"
  grey=$(e2e_count_colour "$shot" $((x + 2)) $((y + 1)) 10 4 192 192 192 6)
  app_stop
  if [ "$grey" -lt 24 ]; then e2e_fail $name "the backdrop effect was not restored"; return; fi
  e2e_pass $name
}

e2e_run_scenarios() {
  sc_first_start
  sc_choose_type3
  sc_click_through_hole
  sc_left_drag_moves
  sc_backdrop_effect
  sc_about_dialog
  sc_exit_writes_settings
  sc_restart_restores
}
