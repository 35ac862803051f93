# shellcheck shell=bash
# The scenarios that only the Linux build runs, on X11 with openbox: the window's 32-bit visual
# read from its own pixmap, exact drags, menu items chosen with the left button only, a window
# manager's close and minimise, the one-line refusal without X11, one screen scale at every
# DPI, the About dialog as a window and as text, a drag without a window manager, scale 2, and
# frames with and without shared memory. Sourced by linux/run.sh after scenarios.sh.

_sc_wm_state() { xprop -id "$1" WM_STATE 2>/dev/null | sed -n 's/.*window state: *//p'; }

# Where the server offers a 32-bit visual with alpha (Xvfb does), the window uses it: read from
# the window's own pixmap, as a compositing manager reads it, it is opaque inside the outline
# and transparent outside (a 24-bit window has no alpha there, so a manager that does not cut
# it to its shape shows whatever the holes hold). The other scenarios run on this visual.
sc_alpha_visual() {
  local name=alpha_visual depth in_opaque in_total out_clear out_total reader
  if ! grep -q 'depth: *32 planes' <<<"$(xdpyinfo)"; then
    e2e_fail $name "the X server offers no 32-bit visual to test with"
    return
  fi
  reader=$(e2e_tool velmora-window-alpha) || { e2e_fail $name "no window reader"; return; }
  if ! sc_fresh; then e2e_fail $name "$SC_WHY"; app_stop; return; fi
  sc_wait_size 96 96 || true
  # Type1 chosen again while the window is redirected: the whole window is drawn anew. The
  # reader runs the command (the menu, from this library) and reads the pixmap once it ended,
  # a few frames after the menu closed.
  # shellcheck disable=SC2016  # expanded by the inner shell
  read -r depth in_opaque in_total out_clear out_total < <(E2E_HERE=$E2E_HERE SC_WIN=$WIN \
    SC_APP_PID=$APP_PID "$reader" "$WIN" 'bash -c ". \"$E2E_HERE/lib.sh\"; . \"$E2E_HERE/scenarios.sh\"
      WIN=$SC_WIN APP_PID=$SC_APP_PID; sc_menu 20 20 Down Right Return
      wait_until 5 _sc_no_popup && sleep 0.5"')
  app_stop
  if [ "${depth:-}" != 32 ]; then
    e2e_fail $name "window depth ${depth:-unknown}, want 32 (ARGB)"
  elif [ "$in_total" = 0 ] || [ "$in_opaque" != "$in_total" ] || [ "$out_total" = 0 ] ||
    [ "$out_clear" != "$out_total" ]; then
    e2e_fail $name "opaque inside $in_opaque of $in_total, transparent outside $out_clear of $out_total"
  else
    e2e_pass $name
  fi
}

# The submenu (the popup furthest right) as "X Y W H", once two popups are open.
_sc_submenu() {
  local w x y wd ht best=-1 n=0
  SC_SUB=
  for w in $(app_popups); do
    n=$((n + 1))
    read -r x y wd ht < <(e2e_geometry "$w")
    if [ "$x" -gt "$best" ]; then best=$x; SC_SUB="$x $y $wd $ht"; fi
  done
  [ "$n" -ge 2 ]
}
_sc_two_popups() { [ "$(app_popups | wc -l)" -ge 2 ]; }

# Menu items are chosen with the left button: with 窓の種類 open, a right click on Type3
# reshapes nothing and leaves the menu open; a left click at the same point chooses Type3.
sc_right_click_chooses_nothing() {
  local name=right_click_chooses_nothing x y wd ht
  if ! sc_fresh; then e2e_fail $name "$SC_WHY"; app_stop; return; fi
  sc_wait_size 96 96 || true
  sc_menu 20 20 Down Right
  if ! wait_until 5 _sc_submenu; then
    e2e_fail $name "the submenu 窓の種類 did not open"
    app_stop
    return
  fi
  read -r x y wd ht <<<"$SC_SUB"
  # The third of six rows of equal height; the pointer comes to rest on it before the click.
  xdotool mousemove $((x + wd / 2)) $((y + ht * 5 / 12))
  sleep 0.3
  xdotool click 3
  # What a right click would do shows within this time.
  if sc_wait_size 65 142 1; then
    e2e_fail $name "a right click on Type3 made the window $(e2e_geometry "$WIN" | cut -d' ' -f3-)"
  elif ! _sc_two_popups; then
    e2e_fail $name "a right click on Type3 closed the menu"
  elif xdotool click 1 && ! sc_wait_size 65 142; then
    e2e_fail $name "a left click at the same point did not choose Type3"
  else
    e2e_pass $name
  fi
  app_stop
}

# Closing the main window from the window manager is ignored: Alt+F4 (openbox's Close, which
# sends WM_DELETE_WINDOW) and a taskbar's close (_NET_CLOSE_WINDOW) neither end the program nor
# unmap the window for a moment. Nor does it stay minimised.
sc_wm_close_ignored() {
  local name=wm_close_and_minimise log="$E2E_WORK/xev-close.log" xev_pid after state
  if ! sc_fresh; then e2e_fail $name "$SC_WHY"; app_stop; return; fi
  e2e_spawn "$log" stdbuf -oL xev -id "$WIN" -event structure -event property
  xev_pid=$E2E_LAST_PID
  # xev listens once it reports a change made after it started.
  wait_until 5 _sc_xev_sees "$log" || true
  xdotool windowactivate --sync "$WIN" 2>/dev/null
  xdotool key alt+F4
  wmctrl -i -c "$WIN"
  # An unmap or an exit in answer would come within this time.
  wait_until 1.5 _sc_xev_has "$log" '^\(UnmapNotify\|DestroyNotify\)' || true
  e2e_stop "$xev_pid"
  after=$(app_window)
  # Minimised by the manager, the ornament, which has no taskbar entry, comes straight back.
  xdotool windowminimize "$WIN"
  # The manager's iconic state first (it may be over before it is seen), then the program's
  # answer.
  wait_until 1 _sc_iconic "$WIN" || true
  wait_until 3 _sc_normal "$WIN" || true
  state=$(_sc_wm_state "$WIN")
  if ! app_running; then
    e2e_fail $name "the program ended"
  elif [ "$state" != Normal ]; then
    e2e_fail $name "minimised, the window stays $state"
  elif grep -qE '^(UnmapNotify|DestroyNotify)' "$log"; then
    e2e_fail $name "the window went away: $(grep -E '^(Unmap|Destroy)Notify' "$log" | head -n 2 | tr '\n' ' ')"
  elif [ "$after" != "$WIN" ]; then
    e2e_fail $name "the window is now [$after], was $WIN"
  else
    e2e_pass $name
  fi
  app_stop
}
_sc_xev_has() { grep -q "$2" "$1"; }
_sc_xev_sees() {
  xprop -id "$WIN" -f _VELMORA_E2E_PROBE 8s -set _VELMORA_E2E_PROBE "$RANDOM" 2>/dev/null
  grep -q '^PropertyNotify' "$1"
}
_sc_normal() { [ "$(_sc_wm_state "$1")" = Normal ]; }
_sc_iconic() { [ "$(_sc_wm_state "$1")" = Iconic ]; }

# Without X11 the program says so in one line and exits 1, where Qt alone would abort.
sc_needs_x11() {
  local name=needs_x11 case rc out bad="" bare=${DISPLAY%.*}
  app_stop
  # Wayland named without a Wayland display to reach: X11 serves, unless there is none either.
  for case in "DISPLAY= QT_QPA_PLATFORM=wayland" "QT_QPA_PLATFORM=offscreen" \
    "QT_QPA_PLATFORM=no-such-platform" "DISPLAY= QT_QPA_PLATFORM=wayland;egl" "DISPLAY=$bare.5" \
    "DISPLAY=:$(e2e_free_display)" "DISPLAY="; do
    # shellcheck disable=SC2086  # each case is one or two assignments without blanks
    out=$(env -u WAYLAND_DISPLAY $case timeout 20 "$APP_EXE" 2>&1 >/dev/null)
    rc=$?
    if [ "$rc" != 1 ] || [ "$(printf '%s\n' "$out" | wc -l)" != 1 ] ||
      ! grep -q 'needs X11, XWayland or a Wayland compositor' <<<"$out"; then
      bad="$bad [$case: exit $rc, said \"$(printf '%s' "$out" | head -c 200 | tr '\n' '|')\"]"
    fi
  done
  # A list that names xcb runs on X11, and so does Wayland alone with no Wayland display.
  for case in "wayland;xcb" wayland; do
    rm -f "$E2E_SETTINGS"
    QT_QPA_PLATFORM=$case app_start
    sc_wait_window 20 || bad="$bad [QT_QPA_PLATFORM=$case: no window]"
    app_stop
  done
  if [ -n "$bad" ]; then e2e_fail $name "$bad"; return; fi
  e2e_pass $name
}

# One screen scale at every DPI: the program's pixel is 1/96 inch times the DPI over 96 rounded
# down, at 15 twips. At 120 and 144 dpi (Qt's QT_FONT_DPI or the X resource Xft.dpi) the window
# is 96 x 96 with the outline exactly on it; at 192 everything doubles.
sc_screen_dpi() {
  local name=screen_dpi case how dpi size rects w h bad="" saved
  saved=$(xrdb -query 2>/dev/null)
  for case in "env 120 96 $SHAPE1_RECTS" "env 144 96 $SHAPE1_RECTS" "xrdb 120 96 $SHAPE1_RECTS" \
    "xrdb 144 96 $SHAPE1_RECTS" "env 192 192 $SHAPE1_RECTS_X2" "xrdb 192 192 $SHAPE1_RECTS_X2"; do
    read -r how dpi size rects <<<"$case"
    rm -f "$E2E_SETTINGS"
    if [ "$how" = env ]; then
      QT_FONT_DPI=$dpi app_start
    else
      echo "Xft.dpi: $dpi" | xrdb -merge
      app_start
    fi
    if ! sc_wait_window 20; then
      bad="$bad [$how $dpi: no window]"
    else
      sc_wait_size "$size" "$size" || true
      read -r _ _ w h < <(e2e_geometry "$WIN")
      if [ "$w $h" != "$size $size" ]; then
        bad="$bad [$how $dpi: ${w}x$h, want ${size}x$size]"
      elif ! sc_shape_is "$rects"; then
        bad="$bad [$how $dpi: $SC_WHY]"
      fi
    fi
    app_stop
    if [ -n "$saved" ]; then xrdb -load <<<"$saved"; else xrdb -remove; fi
  done
  if [ -n "$bad" ]; then e2e_fail $name "$bad"; return; fi
  e2e_pass $name
}

# _sc_about_client FILE: a fresh start with the About dialog open, its client area saved as
# FILE (the dialog's geometry in DLG_GEOMETRY); false with SC_WHY.
_sc_about_client() {
  local x y w h shot="$E2E_WORK/about-screen.png"
  sc_open_about || return 1
  read -r x y w h < <(e2e_geometry "$DLG")
  DLG_GEOMETRY="$x $y $w $h"
  e2e_screenshot "$shot"
  convert "$shot" -crop "${w}x$h+$x+$y" +repage "$1"
}

_sc_dialog_normal() { _sc_normal "$DLG"; }

# The About dialog is a fixed dialog of the main window, centred with its frame; a window
# manager's minimise brings it straight back; under the version label 1 white row and 1 dark
# row make the separator.
sc_about_dialog_window() {
  local name=about_dialog_window x y w h fx fy fw fh sw sh frame hints client="$E2E_WORK/about-client.png"
  local row r g b bad="" minimised=0 i
  if ! _sc_about_client "$client"; then e2e_fail $name "$SC_WHY"; app_stop; return; fi
  xprop -id "$DLG" _NET_WM_WINDOW_TYPE | grep -q '_NET_WM_WINDOW_TYPE_DIALOG' ||
    bad="$bad [type: $(xprop -id "$DLG" _NET_WM_WINDOW_TYPE)]"
  [ "$(xprop -id "$DLG" WM_TRANSIENT_FOR | sed -n 's/.*# //p')" = "$(printf '0x%x' "$WIN")" ] ||
    bad="$bad [$(xprop -id "$DLG" WM_TRANSIENT_FOR), main window $(printf '0x%x' "$WIN")]"
  hints=$(xprop -id "$DLG" WM_NORMAL_HINTS)
  grep -q 'minimum size: 263 by 75' <<<"$hints" && grep -q 'maximum size: 263 by 75' <<<"$hints" ||
    bad="$bad [not fixed at 263x75: $(tr -s '\t\n' ' ' <<<"$hints")]"
  read -r x y w h <<<"$DLG_GEOMETRY"
  frame=$(xwininfo -id "$DLG" -tree | sed -n 's/.*Parent window id: \(0x[0-9a-f]*\).*/\1/p')
  read -r fx fy fw fh < <(e2e_geometry "$frame")
  read -r sw sh < <(echo "$E2E_SCREEN" | tr 'x' ' ')
  [ "$fx $fy" = "$(((sw - fw) / 2)) $(((sh - fh) / 2))" ] ||
    bad="$bad [frame ${fw}x$fh at $fx,$fy, not centred on ${sw}x$sh]"
  # Rows 57 to 60 of the client area, across the middle: background, white, dark, background.
  for row in "57 239 239 239" "58 255 255 255" "59 0 0 0" "60 239 239 239"; do
    read -r row r g b <<<"$row"
    [ "$(e2e_count_colour "$client" 20 "$row" 220 1 "$r" "$g" "$b" 24)" = 220 ] ||
      bad="$bad [separator row $row is not rgb($r,$g,$b)]"
  done
  for i in 1 2; do
    xdotool windowminimize "$DLG"
    wait_until 1 _sc_iconic "$DLG" || true
    wait_until 3 _sc_dialog_normal || minimised=1
  done
  # A dialog minimised again after it came back would show within this time.
  wait_until 0.5 _sc_iconic "$DLG" && minimised=1
  _sc_dialog_normal || minimised=1
  [ "$minimised" = 0 ] || bad="$bad [the dialog stayed minimised: WM_STATE $(_sc_wm_state "$DLG")]"
  [ "$(_sc_wm_state "$WIN")" = Normal ] || bad="$bad [the main window is $(_sc_wm_state "$WIN")]"
  xdotool windowactivate --sync "$DLG" 2>/dev/null
  xdotool key Return
  sc_wait_about_gone 3 || bad="$bad [Enter did not close the dialog after it came back]"
  app_stop
  if [ -n "$bad" ]; then e2e_fail $name "$bad"; return; fi
  e2e_pass $name
}

# _sc_ink FILE BACKGROUND: the darkness summed over an image, a full-black pixel counting 255.
_sc_ink() {
  convert "$1" -colorspace gray -depth 8 gray:- | od -An -v -tu1 -w1 |
    awk -v bg="$2" 'NF == 1 && $1 < bg { s += (bg - $1) * 255 / bg } END { printf "%d", s }'
}

# The dialog's text as a user reads it: "Velmora" is bold although its Mincho face has no bold
# design (outline emboldening alone gives 1.8 times the ink of the regular face at this size,
# which still reads as regular: bold takes twice); and no label runs into the last row or the
# last column of the client area, as one cut off at an edge would.
sc_about_dialog_text() {
  local name=about_dialog_text client="$E2E_WORK/about-text.png" bad="" regular bold
  local face=/usr/share/fonts/opentype/ipafont-mincho/ipamp.ttf
  [ -f "$face" ] || { e2e_fail $name "no $face to render the regular face with"; return; }
  if ! _sc_about_client "$client"; then e2e_fail $name "$SC_WHY"; app_stop; return; fi
  app_stop
  # The label's box, 88,12 with room to its right; the same text regular at 11.25 pt, 96 dpi.
  convert "$client" -crop 100x19+88+12 +repage "$E2E_WORK/about-name.png"
  convert -background white -fill black -font "$face" -density 96 -pointsize 11.25 \
    label:Velmora "$E2E_WORK/about-name-regular.png"
  bold=$(_sc_ink "$E2E_WORK/about-name.png" 239)
  regular=$(_sc_ink "$E2E_WORK/about-name-regular.png" 255)
  if [ "${regular:-0}" -le 0 ] || [ "$((bold * 100 / regular))" -lt 200 ]; then
    bad="$bad [\"Velmora\" has ${bold:-?} of ink, the regular face ${regular:-?}: not bold]"
  fi
  [ "$(e2e_count_colour "$client" 0 74 263 1 239 239 239 8)" = 263 ] ||
    bad="$bad [something is drawn on the last row]"
  # The separator runs on past the right edge by design: the column is read above and below it.
  [ "$(e2e_count_colour "$client" 262 0 1 58 239 239 239 8)" = 58 ] &&
    [ "$(e2e_count_colour "$client" 262 60 1 15 239 239 239 8)" = 15 ] ||
    bad="$bad [something is drawn on the last column]"
  if [ -n "$bad" ]; then e2e_fail $name "$bad"; return; fi
  e2e_pass $name
}

# At 120 dpi the dialog is laid out in the same pixels, its text included, as at 96.
sc_about_dialog_at_120_dpi() {
  local name=about_dialog_at_120_dpi at96="$E2E_WORK/about-96.png" at120="$E2E_WORK/about-120.png"
  local w h diff
  if ! _sc_about_client "$at96"; then e2e_fail $name "at 96 dpi: $SC_WHY"; app_stop; return; fi
  if ! QT_FONT_DPI=120 _sc_about_client "$at120"; then
    e2e_fail $name "at 120 dpi: $SC_WHY"
    app_stop
    return
  fi
  if ! tr '\0' '\n' <"/proc/$APP_PID/environ" | grep -qx 'QT_FONT_DPI=120'; then
    e2e_fail $name "the program was not started at 120 dpi"
    app_stop
    return
  fi
  app_stop
  read -r _ _ w h <<<"$DLG_GEOMETRY"
  if [ "$w $h" != "263 75" ]; then e2e_fail $name "client area ${w}x$h, want 263x75"; return; fi
  diff=$(compare -metric AE "$at96" "$at120" null: 2>&1)
  if [ "$diff" != 0 ]; then e2e_fail $name "$diff pixels differ from the dialog at 96 dpi"; return; fi
  e2e_pass $name
}

# Without a window manager there is no system move: the window follows the pointer itself.
sc_drag_without_window_manager() {
  local name=drag_without_window_manager wm_display=$DISPLAY xvfb_pid
  if ! e2e_start_xvfb "$E2E_WORK"; then
    e2e_fail $name "no X server without a window manager"
    export DISPLAY=$wm_display
    return
  fi
  xvfb_pid=$E2E_XVFB_PID
  if ! sc_fresh; then
    e2e_fail $name "no window on a display without a window manager"
  else
    sc_drag 120 60 12
    if [ "$SC_MOVED" = "120 60" ]; then
      e2e_pass $name
    else
      e2e_fail $name "moved by ${SC_MOVED/ /,} after a drag of 120,60"
    fi
  fi
  app_stop
  sc_exact_drags exact_drags_without_window_manager
  e2e_stop "$xvfb_pid"
  export DISPLAY=$wm_display
}

# At two device pixels per pixel: the outline doubles exactly and every pixel is a sharp
# 2 x 2 square (sampling down and up again changes nothing).
sc_scaled_by_two() {
  local name=scaled_by_two x y w h shot="$E2E_WORK/scaled.png" diff
  rm -f "$E2E_SETTINGS"
  QT_SCALE_FACTOR=2 app_start
  if ! sc_wait_window 20; then e2e_fail $name "no window at scale 2"; app_stop; return; fi
  sc_wait_size 192 192 || true
  read -r x y w h < <(e2e_geometry "$WIN")
  if [ "$w $h" != "192 192" ]; then e2e_fail $name "size ${w}x$h, want 192x192"; app_stop; return; fi
  if ! sc_shape_is "$SHAPE1_RECTS_X2"; then
    e2e_fail $name "$SC_WHY"
    app_stop
    return
  fi
  # Once the snow has drawn in the first pane.
  wait_until 3 _sc_scaled_drawn "$shot" "$x" "$y" || true
  app_stop
  convert "$shot" -crop "192x192+$x+$y" +repage "$E2E_WORK/scaled-window.png"
  convert "$E2E_WORK/scaled-window.png" -sample 50% -sample 200% "$E2E_WORK/scaled-resampled.png"
  diff=$(compare -metric AE "$E2E_WORK/scaled-window.png" "$E2E_WORK/scaled-resampled.png" \
    null: 2>&1)
  if [ "$diff" != 0 ]; then e2e_fail $name "$diff pixels are not part of a sharp 2 x 2 square"; return; fi
  e2e_pass $name
}
_sc_scaled_drawn() {
  e2e_screenshot "$1" &&
    [ "$(e2e_count_colour "$1" $(($2 + 4)) $(($3 + 4)) 88 88 0 0 0 40)" -lt $((88 * 88)) ]
}

# Frames reach the screen through memory shared with the X server where it offers MIT-SHM
# (Xvfb does), else with plain requests: on both, the landscape shows and the snow moves.
_sc_frames_shown() {
  local name=$1 x y a="$E2E_WORK/$1-a.png" b="$E2E_WORK/$1-b.png" moved
  if ! sc_fresh "WINDOW= 2" "COUNT= 3" "POWER= 2" "EFFECT= 2" "XPOS= 6000" "YPOS= 4500"; then
    e2e_fail "$name" "$SC_WHY"
    app_stop
    return
  fi
  SC_SHOT=$a
  if ! sc_wait_landscape 5; then e2e_fail "$name" "$SC_WHY"; app_stop; return; fi
  read -r x y _ _ < <(e2e_geometry "$WIN")
  # The snow moves on within 0.3 s.
  sleep 0.3
  e2e_screenshot "$b"
  app_stop
  convert "$a" -crop "11x140+$((x + 2))+$y" +repage "$a.slit.png"
  convert "$b" -crop "11x140+$((x + 2))+$y" +repage "$b.slit.png"
  moved=$(compare -metric AE "$a.slit.png" "$b.slit.png" null: 2>&1)
  if ! [ "${moved%% *}" -gt 0 ] 2>/dev/null; then
    e2e_fail "$name" "the snow stood still for 0.3 s ($moved pixels changed)"
  else
    e2e_pass "$name"
  fi
}
sc_frames_without_shared_memory() {
  local wm_display=$DISPLAY xvfb_pid
  _sc_frames_shown frames_shared_memory
  if ! e2e_start_xvfb "$E2E_WORK" -extension MIT-SHM; then
    e2e_fail frames_without_shared_memory "no X server without MIT-SHM"
    export DISPLAY=$wm_display
    return
  fi
  xvfb_pid=$E2E_XVFB_PID
  if grep -q MIT-SHM <<<"$(xdpyinfo)"; then
    e2e_fail frames_without_shared_memory "the X server still offers MIT-SHM"
  else
    _sc_frames_shown frames_without_shared_memory
  fi
  e2e_stop "$xvfb_pid"
  export DISPLAY=$wm_display
}

# Covered by a window the manager does not manage, which lies above the always-on-top ones.
_sc_cover() {
  local x y w h probe
  probe=$(e2e_tool velmora-xcb-probe) || return
  read -r x y w h < <(e2e_geometry "$WIN")
  e2e_spawn "$E2E_WORK/cover.log" "$probe" cover $((x - 4)) $((y - 4)) $((w + 8)) $((h + 8))
  SC_COVER_PID=$E2E_LAST_PID
}
_sc_uncover() { e2e_stop "$SC_COVER_PID"; }
sc_covered_window() { sc_unseen_frames covered_window_shows_no_frames _sc_cover _sc_uncover; }

# Watching what covers the window costs nothing when other windows move: Qt does not read the
# screens anew for each move (as it does for a ConfigureNotify from the root on its own
# connection), which its screen log shows.
_sc_screen_reads() { grep -c 'qt.qpa.screen: xcb_randr_monitor_info_t' "$E2E_WORK/velmora.$APP_RUNS.log"; }
sc_other_windows_moving() {
  local name=other_windows_moving probe saved=(${APP_PREFIX[@]+"${APP_PREFIX[@]}"}) before after
  local i other
  probe=$(e2e_tool velmora-xcb-probe) || { e2e_fail $name "no probe"; return; }
  APP_PREFIX=(env QT_LOGGING_RULES=qt.qpa.screen=true ${APP_PREFIX[@]+"${APP_PREFIX[@]}"})
  sc_fresh
  local started=$?
  APP_PREFIX=(${saved[@]+"${saved[@]}"})
  if [ "$started" -ne 0 ]; then e2e_fail $name "$SC_WHY"; app_stop; return; fi
  e2e_spawn "$E2E_WORK/mover.log" "$probe" cover 10 10 40 40
  local mover=$E2E_LAST_PID
  wait_until 5 grep -q '^window ' "$E2E_WORK/mover.log" || true
  other=$(sed -n 's/^window //p' "$E2E_WORK/mover.log")
  before=$(_sc_screen_reads)
  for i in $(seq 1 20); do
    xdotool windowmove "$other" $((10 + i * 5)) 10
    sleep 0.05
  done
  sleep 0.5
  after=$(_sc_screen_reads)
  e2e_stop "$mover"
  app_stop
  if [ -z "$other" ]; then
    e2e_fail $name "the other window did not show"
  elif [ "$before" = 0 ]; then
    e2e_fail $name "Qt's screen log showed no reading of the screens at start"
  elif [ "$after" != "$before" ]; then
    e2e_fail $name "20 moves of another window made Qt read the screens $((after - before)) times"
  else
    e2e_pass $name
  fi
}

linux_run_scenarios() {
  sc_alpha_visual
  sc_exact_drags exact_drags_openbox
  sc_right_click_chooses_nothing
  sc_wm_close_ignored
  sc_needs_x11
  sc_screen_dpi
  sc_about_dialog_window
  sc_about_dialog_text
  sc_about_dialog_at_120_dpi
  sc_about_modal
  sc_drag_without_window_manager
  sc_scaled_by_two
  sc_frames_without_shared_memory
  sc_covered_window
  sc_other_windows_moving
}
