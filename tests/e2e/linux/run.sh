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
app_running() { e2e_alive "$APP_PID"; }
app_stop() { e2e_stop "$APP_PID"; }
APP_RUNS=0

e2e_setup "$E2E_WORK" || exit 1

e2e_run_scenarios

# Where the server offers a 32-bit visual with alpha (Xvfb does), the window uses it: read from
# the window's own pixmap, as a compositing manager reads it, it is opaque inside the outline
# and transparent outside (a 24-bit window has no alpha there, so a manager that does not cut
# it to its shape shows whatever the holes hold). The scenarios above ran on this visual.
sc_alpha_visual() {
  local name=alpha_visual visuals x y _w _h depth in_opaque in_total out_clear out_total
  visuals=$(xdpyinfo)
  if ! grep -q 'depth: *32 planes' <<<"$visuals"; then
    e2e_fail $name "the X server offers no 32-bit visual to test with"
    return
  fi
  if ! g++ -O1 -o "$E2E_WORK/window_alpha" "$E2E_HERE/window_alpha.cpp" -lXcomposite -lXext \
    -lX11; then
    e2e_fail $name "the window reader did not build"
    return
  fi
  rm -f "$E2E_SETTINGS"
  app_start
  if ! sc_wait_window 20; then e2e_fail $name "no window"; app_stop; return; fi
  sleep 1
  read -r x y _w _h < <(e2e_geometry "$WIN")
  # Type1 chosen again while the window is redirected: the whole window is drawn anew.
  read -r depth in_opaque in_total out_clear out_total < <("$E2E_WORK/window_alpha" "$WIN" \
    "xdotool mousemove $((x + 20)) $((y + 20)) click 3 sleep 2 key --delay $E2E_KEY_DELAY \
     Down Right Return sleep 0.8")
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
sc_alpha_visual

sc_exact_drags exact_drags_openbox

_sc_wm_state() { xprop -id "$1" WM_STATE 2>/dev/null | sed -n 's/.*window state: *//p'; }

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
  # shellcheck disable=SC2034  # read by sc_menu: the first popup of this process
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

# Closing the main window from the window manager is ignored: Alt+F4 (openbox's Close, which
# sends WM_DELETE_WINDOW) and a taskbar's close (_NET_CLOSE_WINDOW) neither end the program nor
# unmap the window for a moment. Nor does it stay minimised.
sc_wm_close_ignored() {
  local name=wm_close_and_minimise log="$E2E_WORK/xev-close.log" xev_pid after state
  rm -f "$E2E_SETTINGS"
  app_start
  if ! sc_wait_window 20; then e2e_fail $name "no window"; app_stop; return; fi
  e2e_spawn "$log" stdbuf -oL xev -id "$WIN" -event structure
  xev_pid=$E2E_LAST_PID
  sleep 0.5
  xdotool windowactivate --sync "$WIN" 2>/dev/null
  xdotool key alt+F4
  sleep 0.5
  wmctrl -i -c "$WIN"
  sleep 1
  e2e_stop "$xev_pid"
  after=$(app_window)
  # Minimised by the manager, the ornament, which has no taskbar entry, comes straight back.
  xdotool windowminimize "$WIN"
  sleep 1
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
sc_wm_close_ignored

# Without X11 the program says so in one line and exits 1, where Qt alone would abort.
sc_needs_x11() {
  local name=needs_x11 case rc out bad="" bare=${DISPLAY%.*}
  for case in "QT_QPA_PLATFORM=wayland" "QT_QPA_PLATFORM=offscreen" \
    "QT_QPA_PLATFORM=no-such-platform" "QT_QPA_PLATFORM=wayland;egl" "DISPLAY=$bare.5" \
    "DISPLAY=:$(e2e_free_display)" "DISPLAY="; do
    out=$(env "$case" timeout 20 "$E2E_WORK/app/velmora" 2>&1 >/dev/null)
    rc=$?
    if [ "$rc" != 1 ] || [ "$(printf '%s\n' "$out" | wc -l)" != 1 ] ||
      ! grep -q 'needs X11 or XWayland' <<<"$out"; then
      bad="$bad [$case: exit $rc, said \"$(printf '%s' "$out" | head -c 200 | tr '\n' '|')\"]"
    fi
  done
  # A list that names xcb runs on X11.
  QT_QPA_PLATFORM="wayland;xcb" app_start
  if ! sc_wait_window 20; then bad="$bad [QT_QPA_PLATFORM=wayland;xcb: no window]"; fi
  app_stop
  if [ -n "$bad" ]; then e2e_fail $name "$bad"; return; fi
  e2e_pass $name
}
sc_needs_x11

# One screen scale at every DPI: the program's pixel is 1/96 inch times the DPI over 96 rounded
# down, at 15 twips. At 120 and 144 dpi (Qt's QT_FONT_DPI or the X resource Xft.dpi) the window
# is 96 x 96 with the outline exactly on it; at 192 everything doubles.
SHAPE1_RECTS_X2="2,2,94,92 102,2,190,92 2,102,94,190 102,102,190,190"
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
sc_screen_dpi

# A fresh start with the About dialog opened from the menu, in DLG.
_sc_open_about() {
  rm -f "$E2E_SETTINGS"
  sc_open_about
}

_sc_dialog_normal() { [ "$(_sc_wm_state "$DLG")" = Normal ]; }

# The About dialog is a fixed dialog of the main window, centred with its frame; a window
# manager's minimise brings it straight back; under the version label 1 white row and 1 dark
# row make the separator.
sc_about_dialog_window() {
  local name=about_dialog_window x y w h fx fy fw fh sw sh frame hints shot="$E2E_WORK/about.png"
  local row r g b bad="" minimised=0 i
  if ! _sc_open_about; then e2e_fail $name "$SC_WHY"; app_stop; return; fi
  xprop -id "$DLG" _NET_WM_WINDOW_TYPE | grep -q '_NET_WM_WINDOW_TYPE_DIALOG' ||
    bad="$bad [type: $(xprop -id "$DLG" _NET_WM_WINDOW_TYPE)]"
  [ "$(xprop -id "$DLG" WM_TRANSIENT_FOR | sed -n 's/.*# //p')" = "$(printf '0x%x' "$WIN")" ] ||
    bad="$bad [$(xprop -id "$DLG" WM_TRANSIENT_FOR), main window $(printf '0x%x' "$WIN")]"
  hints=$(xprop -id "$DLG" WM_NORMAL_HINTS)
  grep -q 'minimum size: 263 by 75' <<<"$hints" && grep -q 'maximum size: 263 by 75' <<<"$hints" ||
    bad="$bad [not fixed at 263x75: $(tr -s '\t\n' ' ' <<<"$hints")]"
  read -r x y w h < <(e2e_geometry "$DLG")
  frame=$(xwininfo -id "$DLG" -tree | sed -n 's/.*Parent window id: \(0x[0-9a-f]*\).*/\1/p')
  read -r fx fy fw fh < <(e2e_geometry "$frame")
  read -r sw sh < <(echo "$E2E_SCREEN" | tr 'x' ' ')
  [ "$fx $fy" = "$(((sw - fw) / 2)) $(((sh - fh) / 2))" ] ||
    bad="$bad [frame ${fw}x$fh at $fx,$fy, not centred on ${sw}x$sh]"
  e2e_screenshot "$shot"
  convert "$shot" -crop "${w}x$h+$x+$y" +repage "$E2E_WORK/about-client.png"
  # Rows 57 to 60 of the client area, across the middle: background, white, dark, background.
  for row in "57 239 239 239" "58 255 255 255" "59 0 0 0" "60 239 239 239"; do
    read -r row r g b <<<"$row"
    [ "$(e2e_count_colour "$shot" $((x + 20)) $((y + row)) 220 1 "$r" "$g" "$b" 24)" = 220 ] ||
      bad="$bad [separator row $row is not rgb($r,$g,$b)]"
  done
  for i in 1 2; do
    xdotool windowminimize "$DLG"
    sleep 0.2
    e2e_wait 3 _sc_dialog_normal || minimised=1
  done
  sleep 0.5
  _sc_dialog_normal || minimised=1
  [ "$minimised" = 0 ] || bad="$bad [the dialog stayed minimised: WM_STATE $(_sc_wm_state "$DLG")]"
  [ "$(_sc_wm_state "$WIN")" = Normal ] || bad="$bad [the main window is $(_sc_wm_state "$WIN")]"
  xdotool windowactivate --sync "$DLG" 2>/dev/null
  xdotool key Return
  e2e_wait 3 sh -c "! xdotool search --onlyvisible --name '^バージョン情報\$' >/dev/null" ||
    bad="$bad [Enter did not close the dialog after it came back]"
  app_stop
  if [ -n "$bad" ]; then e2e_fail $name "$bad"; return; fi
  e2e_pass $name
}
sc_about_dialog_window

# _sc_ink FILE BACKGROUND: the darkness summed over an image, a full-black pixel counting 255.
_sc_ink() {
  convert "$1" -colorspace gray -depth 8 txt:- |
    awk -F'[(,)]' -v bg="$2" 'NR > 1 && $3 < bg { s += (bg - $3) * 255 / bg } END { printf "%d", s }'
}

# The dialog's text as a user reads it: "Velmora" is bold although its Mincho face has no bold
# design (outline emboldening alone gives 1.8 times the ink of the regular face at this size,
# which still reads as regular: bold takes twice); and no label runs into the last row or the
# last column of the client area, as one cut off at an edge would.
sc_about_dialog_text() {
  local name=about_dialog_text client="$E2E_WORK/about-client.png" bad="" regular bold
  local face=/usr/share/fonts/opentype/ipafont-mincho/ipamp.ttf
  [ -f "$client" ] || { e2e_fail $name "no dialog at 96 dpi to read"; return; }
  [ -f "$face" ] || { e2e_fail $name "no $face to render the regular face with"; return; }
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
sc_about_dialog_text

# At 120 dpi the dialog is laid out in the same pixels, its text included, as at 96.
sc_about_dialog_at_120_dpi() {
  local name=about_dialog_at_120_dpi x y w h shot="$E2E_WORK/about-120.png" diff
  [ -f "$E2E_WORK/about-client.png" ] || { e2e_fail $name "no dialog at 96 dpi to compare"; return; }
  if ! QT_FONT_DPI=120 _sc_open_about; then e2e_fail $name "$SC_WHY"; app_stop; return; fi
  if ! tr '\0' '\n' <"/proc/$APP_PID/environ" | grep -qx 'QT_FONT_DPI=120'; then
    e2e_fail $name "the program was not started at 120 dpi"
    app_stop
    return
  fi
  read -r x y w h < <(e2e_geometry "$DLG")
  e2e_screenshot "$shot"
  app_stop
  if [ "$w $h" != "263 75" ]; then e2e_fail $name "client area ${w}x$h, want 263x75"; return; fi
  convert "$shot" -crop "${w}x$h+$x+$y" +repage "$E2E_WORK/about-client-120.png"
  diff=$(compare -metric AE "$E2E_WORK/about-client.png" "$E2E_WORK/about-client-120.png" null: 2>&1)
  if [ "$diff" != 0 ]; then e2e_fail $name "$diff pixels differ from the dialog at 96 dpi"; return; fi
  e2e_pass $name
}
sc_about_dialog_at_120_dpi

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
  if ! sc_shape_is "$SHAPE1_RECTS_X2"; then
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
    if grep -q MIT-SHM <<<"$(xdpyinfo)"; then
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

source "$E2E_HERE/settings_scenarios.sh"
source "$E2E_HERE/linux/settings.sh"
linux_settings_scenarios
export XDG_STATE_HOME="$E2E_WORK/state" SS_STATE_FOLDER="$E2E_WORK/state/velmora" SS_LINE_END=lf
source "$E2E_HERE/store_scenarios.sh" && store_scenarios
echo "e2e linux: $E2E_PASSED passed, $E2E_FAILED failed"
[ "$E2E_FAILED" -eq 0 ]
