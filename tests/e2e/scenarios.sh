# shellcheck shell=bash
# The program under test and the scenarios that every desktop runs against it. A driver
# (see lib.sh) sources lib.sh and this file and sets:
#   APP_EXE        the program's copy under E2E_WORK; E2E_SETTINGS, the settings file beside it
#   APP_LAUNCHER   what runs it (an array: empty, or (wine)); APP_PREFIX goes in front of that
#   APP_CLASSNAME  the instance part of its windows' WM_CLASS, when not "velmora"
# It may override these hooks: app_start (calling e2e_app_start), app_window (how the main
# window is found), app_popups (the program's open menus), E2E_EXPECT_STATES, and xdotool and
# e2e_screenshot where input and pictures go another way (the Wayland driver).
# Each scenario starts its own program (sc_fresh), so that one failure does not carry over
# into the next, and prints one "PASS name" or "FAIL name: why" line.

E2E_EXPECT_STATES=${E2E_EXPECT_STATES:-_NET_WM_STATE_ABOVE _NET_WM_STATE_SKIP_TASKBAR _NET_WM_STATE_SKIP_PAGER}
E2E_KEY_DELAY=${E2E_KEY_DELAY:-150}
# The blank the program writes in front of a non-negative value; a profile service that drops
# it (Wine's does) sets this empty.
E2E_VALUE_BLANK=${E2E_VALUE_BLANK- }
# How long a popup menu is given after it is mapped before the keys go to it (it takes the
# keyboard once it is shown, which X does not tell another client).
E2E_MENU_SETTLE=${E2E_MENU_SETTLE:-0.5}

SHAPE1_RECTS="1,1,47,46 51,1,95,46 1,51,47,95 51,51,95,95"
SHAPE1_RECTS_X2="2,2,94,92 102,2,190,92 2,102,94,190 102,102,190,190"
SHAPE3_RECTS="1,1,14,141 25,1,38,141 50,1,63,141"
ABOUT_TITLE='バージョン情報'

APP_PID=
APP_RUNS=0
# The instance part of the program's WM_CLASS.
APP_CLASSNAME=${APP_CLASSNAME:-velmora}
APP_PREFIX=()
APP_LAUNCHER=(${APP_LAUNCHER[@]+"${APP_LAUNCHER[@]}"})

# --- the program

# e2e_app_start: starts the program (one at a time: the one before is stopped first, so that
# no scenario finds the window of another), its pid in APP_PID, its output in
# E2E_WORK/velmora.N.log.
e2e_app_start() {
  app_stop
  e2e_spawn "$E2E_WORK/velmora.$((++APP_RUNS)).log" ${APP_PREFIX[@]+"${APP_PREFIX[@]}"} \
    ${APP_LAUNCHER[@]+"${APP_LAUNCHER[@]}"} "$APP_EXE"
  APP_PID=$E2E_LAST_PID
}
app_start() { e2e_app_start; }
app_running() { e2e_alive "$APP_PID"; }
app_stop() { [ -z "$APP_PID" ] || e2e_stop "$APP_PID"; }
_sc_not_running() { ! app_running; }

app_window() { xdotool search --onlyvisible --name '^Form1$' 2>/dev/null | head -n 1; }

# The program's windows other than the main one that are on screen now (its open menus).
app_popups() {
  local w
  for w in $(xdotool search --onlyvisible --pid "$APP_PID" 2>/dev/null); do
    [ "$w" != "$WIN" ] && echo "$w"
  done
}

# The main window once it is shown, in WIN; false after the timeout.
_sc_find_window() {
  WIN=$(app_window)
  [ -n "$WIN" ]
}
sc_wait_window() { WIN=; wait_until "${1:-15}" _sc_find_window; }

# sc_settings LINE...: the settings file as the program writes it, [Inf] with these lines.
sc_settings() {
  { printf '[Inf]\r\n'; printf '%s\r\n' "$@"; } >"$E2E_SETTINGS"
}

# sc_fresh [LINE...]: a new start of the program from no settings file, or from one with these
# lines, its main window in WIN; false with SC_WHY when no window showed.
sc_fresh() {
  if [ $# -gt 0 ]; then sc_settings "$@"; else rm -f "$E2E_SETTINGS"; fi
  app_start
  sc_wait_window 20 || { SC_WHY="no visible window titled Form1"; return 1; }
}

_sc_size_is() { [ "$(e2e_geometry "$WIN" | cut -d' ' -f3-)" = "$1 $2" ]; }
sc_wait_size() { wait_until "${3:-5}" _sc_size_is "$1" "$2"; }
_sc_at() { [ "$(e2e_geometry "$WIN" | cut -d' ' -f1-2)" = "$1 $2" ]; }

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

_sc_no_popup() { [ -z "$(app_popups)" ]; }
_sc_popup_open() { ! _sc_no_popup; }
_sc_popup() { [ -n "$(app_popups)" ]; }

# sc_menu DX DY KEY...: right-click at a pane once no menu of the program is open, wait for the
# popup (the first one also loads the Japanese fonts), then work it with the keyboard.
sc_menu() {
  local dx=$1 dy=$2
  shift 2
  wait_until 5 _sc_no_popup || echo "INFO a menu of the program was still open" >&2
  sc_click 3 "$dx" "$dy"
  wait_until 10 _sc_popup || echo "INFO no popup menu seen after the right click" >&2
  sleep "$E2E_MENU_SETTLE"
  xdotool key --delay "$E2E_KEY_DELAY" "$@"
}

# sc_drag DX DY [STEPS [PX PY]]: a left drag from the point PX,PY of the main window (20,20, in
# the first pane) by DX,DY; waits (3 s at most) for the window to get there and leaves the move
# in SC_MOVED as "dx dy".
sc_drag() {
  local x0 y0 x1 y1 _w _h
  read -r x0 y0 _w _h < <(e2e_geometry "$WIN")
  e2e_drag $((x0 + ${4:-20})) $((y0 + ${5:-20})) "$1" "$2" "${3:-10}"
  wait_until 3 _sc_near $((x0 + $1)) $((y0 + $2)) || true
  read -r x1 y1 _w _h < <(e2e_geometry "$WIN")
  SC_MOVED="$((x1 - x0)) $((y1 - y0))"
}
_sc_near() {
  local x y _w _h
  read -r x y _w _h < <(e2e_geometry "$WIN")
  [ $((x - $1)) -ge -1 ] && [ $((x - $1)) -le 1 ] && [ $((y - $2)) -ge -1 ] && [ $((y - $2)) -le 1 ]
}

# The About dialog: its window id (none while it is closed); sc_wait_about waits for it and
# leaves it in DLG, sc_wait_about_gone for it to close.
# Found as the program's own window, by its class and title together: a compositor may give
# its frame window the client's title (mutter 48's mutter-x11-frames does).
sc_about_window() {
  local w
  for w in $(xdotool search --onlyvisible --name "^$ABOUT_TITLE\$" 2>/dev/null); do
    if xprop -id "$w" WM_CLASS 2>/dev/null | grep -qF "= \"$APP_CLASSNAME\","; then
      echo "$w"
      return
    fi
  done
}
_sc_about_shown() { DLG=$(sc_about_window); [ -n "$DLG" ]; }
_sc_about_gone() { [ -z "$(sc_about_window)" ]; }
sc_wait_about() { DLG=; wait_until "${1:-5}" _sc_about_shown; }
sc_wait_about_gone() { wait_until "${1:-3}" _sc_about_gone; }

# sc_open_about: a fresh start with the About dialog opened from the menu, its window in DLG;
# on failure SC_WHY says what was missing.
sc_open_about() {
  sc_fresh || return 1
  sc_menu 20 20 Up Up Return
  sc_wait_about 5 || { SC_WHY="no dialog titled $ABOUT_TITLE"; return 1; }
  # Shown is not yet drawn: the dialog is read once its separator's white row is there.
  wait_until 3 _sc_about_drawn || true
}
_sc_about_drawn() {
  local x y w _h shot="$E2E_WORK/about-drawn.png"
  read -r x y w _h < <(e2e_geometry "$DLG") || return 1
  e2e_screenshot "$shot" 2>/dev/null || return 1
  [ "$(e2e_count_colour "$shot" $((x + 20)) $((y + 58)) $((w - 40)) 1 255 255 255 24)" -gt 0 ]
}

# sc_landscape FILE X Y: the backdrop effect's landscape in the first slit of a Type3 window at
# X,Y of a screenshot: sky at the top, the trees' green, pure snow at the bottom.
sc_landscape() {
  local grey green white
  grey=$(e2e_count_colour "$1" $(($2 + 2)) $(($3 + 1)) 10 4 192 192 192 6)
  green=$(e2e_count_colour "$1" $(($2 + 2)) $(($3 + 101)) 11 16 0 128 0 40)
  white=$(e2e_count_colour "$1" $(($2 + 2)) $(($3 + 126)) 10 14 255 255 255 4)
  if [ "$grey" -lt 24 ] || [ "$green" -lt 5 ] || [ "$white" -lt 126 ]; then
    SC_WHY="no landscape: sky $grey/40 grey, trees $green green, snow $white/140 white"
    return 1
  fi
}
# sc_wait_landscape SECONDS: until the main window shows the landscape (shot in SC_SHOT).
_sc_landscape_now() {
  local x y _w _h
  read -r x y _w _h < <(e2e_geometry "$WIN")
  e2e_screenshot "$SC_SHOT" && sc_landscape "$SC_SHOT" "$x" "$y"
}
sc_wait_landscape() {
  SC_SHOT=${SC_SHOT:-$E2E_WORK/landscape.png}
  wait_until "$1" _sc_landscape_now
}

# sc_exact_drags NAME: on a fresh start, a click moves nothing and drags of (6, 4) and
# (100, 50) move the window by exactly that, give or take a pixel.
sc_exact_drags() {
  local name=$1 dx dy want wx wy steps bad=""
  if ! sc_fresh; then e2e_fail "$name" "$SC_WHY"; app_stop; return; fi
  sc_wait_size 96 96 || true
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

# --- the scenarios

# Panes dark with the night sky, and the corner outside the outline showing the backdrop.
_sc_first_drawn() {
  local x y _w _h shot="$E2E_WORK/first.png"
  read -r x y _w _h < <(e2e_geometry "$WIN")
  e2e_screenshot "$shot" || return 1
  SC_DARK=$(e2e_count_colour "$shot" $((x + 5)) $((y + 5)) 30 30 0 0 0 40)
  SC_CORNER=$(e2e_count_colour "$shot" "$x" "$y" 1 1 32 80 160 8)
  [ "$SC_DARK" -ge 600 ] && [ "$SC_CORNER" = 1 ]
}

sc_first_start() {
  local name=first_start x y w h sw sh state missing=""
  if ! sc_fresh; then e2e_fail $name "$SC_WHY"; app_stop; return; fi
  sc_wait_size 96 96 || true
  read -r x y w h < <(e2e_geometry "$WIN")
  read -r sw sh < <(echo "$E2E_SCREEN" | tr 'x' ' ')
  state=$(e2e_net_wm_state "$WIN")
  for atom in $E2E_EXPECT_STATES; do
    echo "$state" | grep -qx "$atom" || missing="$missing $atom"
  done
  if [ "$w $h" != "96 96" ]; then
    e2e_fail $name "size ${w}x$h, want 96x96"
  elif [ "$x $y" != "$(((sw - 96) / 2)) $(((sh - 96) / 2))" ]; then
    e2e_fail $name "at $x,$y, not centred on ${sw}x$sh"
  elif ! sc_shape_is "$SHAPE1_RECTS"; then
    e2e_fail $name "$SC_WHY"
  elif [ -n "$missing" ]; then
    e2e_fail $name "_NET_WM_STATE lacks$missing"
  elif ! wait_until 3 _sc_first_drawn; then
    if [ "$SC_DARK" -lt 600 ]; then
      e2e_fail $name "panes are not dark ($SC_DARK of 900)"
    else
      e2e_fail $name "the corner outside the outline is drawn"
    fi
  else
    e2e_pass $name
  fi
  app_stop
}

sc_choose_type3() {
  local name=choose_type3 before after
  if ! sc_fresh; then e2e_fail $name "$SC_WHY"; app_stop; return; fi
  sc_wait_size 96 96 || true
  before=$(e2e_geometry "$WIN" | cut -d' ' -f1-2)
  sc_menu 20 20 Down Right Down Down Return
  if ! sc_wait_size 65 142; then
    e2e_fail $name "size $(e2e_geometry "$WIN" | cut -d' ' -f3- | tr ' ' x), want 65x142"
  elif ! sc_shape_is "$SHAPE3_RECTS"; then
    e2e_fail $name "$SC_WHY"
  elif after=$(e2e_geometry "$WIN" | cut -d' ' -f1-2) && [ "$before" != "$after" ]; then
    e2e_fail $name "moved from $before to $after"
  else
    e2e_pass $name
  fi
  app_stop
}

# sc_fresh_type3: a fresh start from a file that asks for Type3, its size and outline waited for.
sc_fresh_type3() {
  sc_fresh "WINDOW=${E2E_VALUE_BLANK}2" "$@" || return 1
  sc_wait_size 65 142 || { SC_WHY="not Type3: $(e2e_geometry "$WIN")"; return 1; }
}

_sc_presses() { [ "$(grep -c '^ButtonPress' "$1")" -ge "$2" ]; }

sc_click_through_hole() {
  local name=click_through_hole x y _w _h log="$E2E_WORK/xev.log" xev_pid presses
  if ! sc_fresh_type3; then e2e_fail $name "$SC_WHY"; app_stop; return; fi
  read -r x y _w _h < <(e2e_geometry "$WIN")
  # A window that reports its button presses, lying under the whole snow window.
  e2e_spawn "$log" stdbuf -oL xev -geometry "160x220+$((x - 40))+$((y - 30))" -event button
  xev_pid=$E2E_LAST_PID
  if ! wait_until 10 sh -c "xdotool search --onlyvisible --name '^Event Tester$' >/dev/null"; then
    e2e_fail $name "the window behind did not appear"
    e2e_stop "$xev_pid"
    app_stop
    return
  fi
  # A compositor may show a newly mapped window a little later (KWin: about a second).
  sleep "${E2E_MAP_SETTLE:-0}"
  # At the place read before the window behind showed, where a driver that finds the window in
  # pictures could no longer tell it from what is behind.
  xdotool mousemove $((x + 19)) $((y + 70)) click 1  # between the first two slits
  wait_until 3 _sc_presses "$log" 1 || true
  xdotool mousemove $((x + 7)) $((y + 70)) click 1   # on the first slit: the snow window takes it
  # A press that wrongly got through would show within this time.
  wait_until 1 _sc_presses "$log" 2 || true
  presses=$(grep -c '^ButtonPress' "$log")
  e2e_stop "$xev_pid"
  app_stop
  if [ "$presses" != 1 ]; then
    e2e_fail $name "the window behind saw $presses presses, want exactly the one in the hole"
    return
  fi
  e2e_pass $name
}

sc_left_drag_moves() {
  local name=left_drag_moves dx dy
  if ! sc_fresh_type3; then e2e_fail $name "$SC_WHY"; app_stop; return; fi
  # From the first slit: the grabbed point stays under the pointer from the press, so the
  # window moves as far as it.
  sc_drag 120 60 12 7 70
  read -r dx dy <<<"$SC_MOVED"
  app_stop
  if [ "$dx" -lt 119 ] || [ "$dx" -gt 121 ] || [ "$dy" -lt 59 ] || [ "$dy" -gt 61 ]; then
    e2e_fail $name "moved by $dx,$dy after a drag of 120,60"
    return
  fi
  e2e_pass $name
}

sc_backdrop_effect() {
  local name=backdrop_effect
  if ! sc_fresh_type3; then e2e_fail $name "$SC_WHY"; app_stop; return; fi
  sc_menu 7 70 Down Down Down Down Right Down Down Return
  SC_SHOT="$E2E_WORK/backdrop.png"
  if sc_wait_landscape 5; then e2e_pass $name; else e2e_fail $name "$SC_WHY"; fi
  app_stop
}

sc_about_dialog() {
  local name=about_dialog _x _y w h
  if ! sc_open_about; then e2e_fail $name "$SC_WHY"; app_stop; return; fi
  read -r _x _y w h < <(e2e_geometry "$DLG")
  xdotool key Escape
  # A dialog closed by Escape would be gone within this time.
  if sc_wait_about_gone 1; then
    e2e_fail $name "Escape closed the dialog"
  else
    xdotool key Return
    if ! sc_wait_about_gone 3; then
      e2e_fail $name "Enter did not close the dialog"
    elif [ "$w $h" != "263 75" ]; then
      e2e_fail $name "client area ${w}x$h, want 263x75"
    else
      e2e_pass $name
    fi
  fi
  app_stop
}

# While the About dialog is open the main window is blocked: a drag on it does not move it, a
# right click opens no menu, and Return still closes the dialog after those clicks (which a
# window manager may take as a reason to focus the main window).
_sc_moved_from() { [ "$(e2e_geometry "$WIN" | cut -d' ' -f1-2)" != "$1 $2" ]; }
sc_about_modal() {
  local name=about_dialog_modal x y x1 y1 why=""
  if ! sc_fresh; then e2e_fail $name "$SC_WHY"; app_stop; return; fi
  # Away from the dialog, which is centred.
  sc_drag -200 -150
  read -r x y _ _ < <(e2e_geometry "$WIN")
  sc_menu 20 20 Up Up Return
  if ! sc_wait_about 5; then e2e_fail $name "no dialog titled $ABOUT_TITLE"; app_stop; return; fi
  wait_until 3 _sc_about_drawn || true
  e2e_drag $((x + 20)) $((y + 20)) 80 40 10
  # A drag or a menu that got through shows within these bounds; neither should.
  wait_until 0.5 _sc_moved_from "$x" "$y" || true
  xdotool mousemove $((x + 20)) $((y + 20)) click 3
  wait_until 1 _sc_popup_open || true
  xdotool key Return
  if ! sc_wait_about_gone 5; then
    why="Enter did not close the dialog after a drag and a right click on the main window"
    xdotool key Escape Escape Return
    sc_wait_about_gone 3 || true
  fi
  read -r x1 y1 _ _ < <(e2e_geometry "$WIN")
  [ "$x1 $y1" = "$x $y" ] ||
    why="${why:+$why; }the window moved from $x,$y to $x1,$y1 while the dialog was open"
  _sc_no_popup || why="${why:+$why; }a menu opened while the dialog was open"
  app_stop
  if [ -n "$why" ]; then e2e_fail $name "$why"; return; fi
  e2e_pass $name
}

# Type3 and the backdrop effect chosen from the menu, 終了: the file holds them and where the
# window was.
sc_exit_writes_settings() {
  local name=exit_writes_settings x y _w _h key want got bad=""
  if ! sc_fresh; then e2e_fail $name "$SC_WHY"; app_stop; return; fi
  sc_menu 20 20 Down Right Down Down Return
  if ! sc_wait_size 65 142; then e2e_fail $name "Type3 was not chosen"; app_stop; return; fi
  sc_menu 7 70 Down Down Down Down Right Down Down Return
  SC_SHOT="$E2E_WORK/exit-landscape.png"
  if ! sc_wait_landscape 5; then e2e_fail $name "the backdrop effect was not chosen"; app_stop; return; fi
  read -r x y _w _h < <(e2e_geometry "$WIN")
  sc_menu 7 70 Up Return
  if ! wait_until 5 _sc_not_running; then e2e_fail $name "still running after 終了"; app_stop; return; fi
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
  e2e_pass $name
}

# A start from a file as an exit writes it, away from the centre: Type3 there, with the
# landscape of the backdrop effect.
sc_restart_restores() {
  local name=restart_restores x y w h want_x=150 want_y=90
  if ! sc_fresh "WINDOW=${E2E_VALUE_BLANK}2" "COUNT=${E2E_VALUE_BLANK}2" \
    "POWER=${E2E_VALUE_BLANK}1" "EFFECT=${E2E_VALUE_BLANK}2" \
    "XPOS=${E2E_VALUE_BLANK}$((want_x * 15))" "YPOS=${E2E_VALUE_BLANK}$((want_y * 15))"; then
    e2e_fail $name "$SC_WHY"
    app_stop
    return
  fi
  sc_wait_size 65 142 || true
  wait_until 3 _sc_at $want_x $want_y || true
  read -r x y w h < <(e2e_geometry "$WIN")
  SC_SHOT="$E2E_WORK/restart.png"
  if [ "$w $h" != "65 142" ]; then
    e2e_fail $name "size ${w}x$h, want 65x142"
  elif [ "$x $y" != "$want_x $want_y" ]; then
    e2e_fail $name "at $x $y, want $want_x $want_y"
  elif ! sc_shape_is "$SHAPE3_RECTS"; then
    e2e_fail $name "$SC_WHY"
  elif ! sc_wait_landscape 5; then
    e2e_fail $name "the backdrop effect was not restored: $SC_WHY"
  else
    e2e_pass $name
  fi
  app_stop
}

# --- frames for a window nobody can see

# The frames shown so far by the program started last, as it reports them under
# VELMORA_TRACE_FRAMES.
_sc_frames() { grep -c '^velmora: frame' "$E2E_WORK/velmora.$APP_RUNS.log" 2>/dev/null; }
# True once no frame came for half a second (a tick comes every 30 ms).
_sc_frames_stopped() {
  local before
  before=$(_sc_frames)
  sleep 0.5
  [ "$(_sc_frames)" = "$before" ]
}
_sc_frames_past() { [ "$(_sc_frames)" -gt "$1" ]; }
_sc_ticks_done() { _sc_frames_past "$1" && _sc_frames_stopped; }

# _sc_seeded_picture FILE: starts the program with a fixed seed and a limit of SC_TICKS ticks
# and frames reported, in SC_SEEDED_SETTINGS; without a HIDE command, writes the window's
# pixels to FILE once the ticks are done. With one (sc_unseen_frames), runs it first.
SC_TICKS=250
SC_SEEDED_SETTINGS=("WINDOW= 0" "COUNT= 3" "POWER= 2" "EFFECT= 0" "XPOS= 6000" "YPOS= 4500")
_sc_seeded_start() {
  local saved=(${APP_PREFIX[@]+"${APP_PREFIX[@]}"})
  APP_PREFIX=(env VELMORA_SEED=20240107 "VELMORA_TICKS=$SC_TICKS" VELMORA_TRACE_FRAMES=1
    ${APP_PREFIX[@]+"${APP_PREFIX[@]}"})
  sc_fresh "${SC_SEEDED_SETTINGS[@]}"
  local started=$?
  APP_PREFIX=(${saved[@]+"${saved[@]}"})
  return $started
}
_sc_window_pixels() {
  local x y w h
  read -r x y w h < <(e2e_geometry "$WIN")
  e2e_screenshot "$E2E_WORK/seeded.png"
  e2e_pixels "$E2E_WORK/seeded.png" "$x" "$y" "$w" "$h" >"$1"
}

# sc_unseen_frames NAME HIDE SHOW: while the window cannot be seen (after the command HIDE,
# until SHOW), no frame is shown while the ticks go on, and once it can be seen again it shows
# the picture that a run of the same seed shows when nothing hid it.
sc_unseen_frames() {
  local name=$1 hide=$2 show=$3 seen_total covered covered_after total
  if ! _sc_seeded_start; then e2e_fail "$name" "$SC_WHY"; app_stop; return; fi
  if ! wait_until 30 _sc_ticks_done $((SC_TICKS - 20)); then
    e2e_fail "$name" "the uncovered run did not end its $SC_TICKS ticks ($(_sc_frames) frames)"
    app_stop
    return
  fi
  seen_total=$(_sc_frames)
  _sc_window_pixels "$E2E_WORK/seen.txt"
  app_stop
  if ! _sc_seeded_start; then e2e_fail "$name" "$SC_WHY"; app_stop; return; fi
  wait_until 10 _sc_frames_past 30 || true
  "$hide"
  if ! wait_until 5 _sc_frames_stopped; then
    e2e_fail "$name" "frames kept coming after $hide ($(_sc_frames) so far)"
    "$show"
    app_stop
    return
  fi
  covered=$(_sc_frames)
  sleep 1.5  # 50 ticks
  covered_after=$(_sc_frames)
  "$show"
  wait_until 30 _sc_ticks_done "$covered_after" || true
  total=$(_sc_frames)
  _sc_window_pixels "$E2E_WORK/unseen.txt"
  app_stop
  if [ "$covered_after" != "$covered" ]; then
    e2e_fail "$name" "$((covered_after - covered)) frames in 1.5 s nobody could see"
  elif [ "$total" -le "$covered_after" ]; then
    e2e_fail "$name" "no frame once it could be seen again ($total in all)"
  elif [ "$total" -gt $((seen_total - 40)) ]; then
    # Each tick shows a frame: as many frames as in the run nobody hid means ticks stood still.
    e2e_fail "$name" "$total frames against $seen_total uncovered: the ticks did not go on"
  elif [ ! -s "$E2E_WORK/seen.txt" ] || ! cmp -s "$E2E_WORK/seen.txt" "$E2E_WORK/unseen.txt"; then
    e2e_fail "$name" "$(cmp "$E2E_WORK/seen.txt" "$E2E_WORK/unseen.txt" 2>&1 | head -n 1): the picture differs from the run nobody hid"
  else
    e2e_pass "$name"
  fi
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
