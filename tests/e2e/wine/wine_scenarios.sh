# shellcheck shell=bash
# Scenarios for what only the Windows build does: the system's full-window-drag setting
# switched on for the length of a move and put back, the About dialog centred and closed from
# its title bar, its faces and separator, the popup's items chosen with the left button only,
# and the whole-pixel scaling at 96, 120, 144 and 192 dots per inch. Sourced by run.sh after the shared scenarios.

# The value of a user setting under HKCU\Control Panel\Desktop, as the program's profile holds it.
_wsc_desktop_value() {
  wine reg query 'HKCU\Control Panel\Desktop' /v "$1" 2>/dev/null | tr -d '\r' |
    awk -v k="$1" '$1 == k { print $3 }'
}
_wsc_set_desktop() {
  wine reg add 'HKCU\Control Panel\Desktop' /v "$1" /t "$2" /d "$3" /f >/dev/null 2>&1
}
_wsc_desktop_is() { [ "$(_wsc_desktop_value "$1")" = "$2" ]; }

# _wsc_hold_changes: during a press held on the main window after a few moves, whether two
# screenshots 0.4 s apart differ (the snow falling); leaves the button pressed.
_wsc_hold_changes() {
  local x y _w _h n
  read -r x y _w _h < <(e2e_geometry "$WIN")
  e2e_drag $((x + 20)) $((y + 20)) 40 20 5 hold
  e2e_screenshot "$E2E_WORK/hold1.png"
  sleep 0.4
  e2e_screenshot "$E2E_WORK/hold2.png"
  n=$(compare -metric AE "$E2E_WORK/hold1.png" "$E2E_WORK/hold2.png" null: 2>&1)
  [ "${n:-0}" != 0 ]
}

wsc_drag_full_windows() {
  local name=drag_full_windows during after moving=0
  _wsc_set_desktop DragFullWindows REG_SZ 0
  if ! sc_fresh; then e2e_fail $name "$SC_WHY"; app_stop; return; fi
  wait_until 3 _sc_first_drawn || true
  # The snow goes on falling while the system's move loop holds the window. A press that
  # happens to be handled inside a tick's own event pass finds the timer stopped for that
  # tick and keeps it so for the move, as the mouse handler leaves the timer as it is: then
  # the snow stands still, and a second press decides.
  _wsc_hold_changes && moving=1
  during=$(_wsc_desktop_value DragFullWindows)
  xdotool mouseup 1
  wait_until 3 _wsc_desktop_is DragFullWindows 0 || true
  after=$(_wsc_desktop_value DragFullWindows)
  if [ "$moving" = 0 ]; then
    _wsc_hold_changes && moving=1
    xdotool mouseup 1
    wait_until 3 _wsc_desktop_is DragFullWindows 0 || true
  fi
  app_stop
  if [ "$during" != 1 ]; then e2e_fail $name "the setting was [$during] during the move"; return; fi
  if [ "$after" != 0 ]; then e2e_fail $name "the setting was [$after] after the move"; return; fi
  if [ "$moving" = 0 ]; then e2e_fail $name "the snow stood still during the move"; return; fi
  e2e_pass $name
}

wsc_about_close_button() {
  local name=about_close_button x y w h sw sh
  if ! sc_open_about; then e2e_fail $name "$SC_WHY"; app_stop; return; fi
  # Centred on the screen: across exactly, down within the height of the title bar.
  read -r x y w h < <(e2e_geometry "$DLG")
  read -r sw sh < <(echo "$E2E_SCREEN" | tr 'x' ' ')
  if [ $((2 * x + w - sw)) -lt -2 ] || [ $((2 * x + w - sw)) -gt 2 ] ||
    [ $((2 * y + h - sh)) -lt 0 ] || [ $((2 * y + h - sh)) -gt 60 ]; then
    e2e_fail $name "the dialog's client area ${w}x$h at $x,$y is not centred"
    app_stop
    return
  fi
  # The window manager's close, as from the title bar's button.
  xdotool key alt+F4
  if ! sc_wait_about_gone 3; then
    e2e_fail $name "the dialog stayed open"
    app_stop
    return
  fi
  # An exit along with the dialog would come within this time.
  if wait_until 0.5 _sc_not_running; then e2e_fail $name "the program ended with the dialog"; return; fi
  app_stop
  e2e_pass $name
}

# _wsc_stroke FILE X Y W H: the mean length of the dark runs along the rows of an area, about
# the width of a letter's upright strokes; bold text gives longer runs than regular text.
_wsc_stroke() {
  e2e_pixels "$1" "$2" "$3" "$4" "$5" | awk -v w="$4" '
    { dark = ($1 + $2 + $3) < 3 * 128; i = (NR - 1) % w }
    i == 0 && run { n++; s += run; run = 0 }
    dark { run++ }
    !dark && run { n++; s += run; run = 0 }
    END { if (run) { n++; s += run } printf "%.2f\n", n ? s / n : 0 }'
}

wsc_about_faces() {
  local name=about_faces x y w h shot="$E2E_WORK/about.png" col rows bad="" velmora version credit
  if ! sc_open_about; then e2e_fail $name "$SC_WHY"; app_stop; return; fi
  read -r x y w h < <(e2e_geometry "$DLG")
  e2e_screenshot "$shot"
  app_stop
  # The separator, rows 56 to 61 of the client area: face, face, white, dark, face, face.
  for col in 3 130 $((w - 3)); do
    rows=$(e2e_pixels "$shot" $((x + col)) $((y + 56)) 1 6 | awk '
      { v = $1 + $2 + $3; c = "-"; if (v >= 3 * 250) c = "W"; else if (v < 3 * 100) c = "D"; printf "%s", c }')
    [ "$rows" = "--WD--" ] || bad="$bad column $col [$rows]"
  done
  if [ -n "$bad" ]; then e2e_fail $name "separator rows 56-61 want --WD--:$bad"; return; fi
  # Both labels in bold: their strokes clearly wider than those of the regular credit line.
  velmora=$(_wsc_stroke "$shot" $((x + 88)) $((y + 12)) 80 19)
  version=$(_wsc_stroke "$shot" $((x + 101)) $((y + 35)) 110 19)
  credit=$(_wsc_stroke "$shot" $((x + 52)) $((y + 62)) 185 13)
  if ! awk -v a="$velmora" -v b="$version" -v c="$credit" 'BEGIN { exit !(a >= 1.5 * c && b >= 1.25 * c) }'; then
    e2e_fail $name "strokes: Velmora $velmora, Version $version, credit $credit (want bold labels)"
    return
  fi
  e2e_pass $name
}

# _wsc_snow_in_pane FILE X Y F [shot-taken]: a screenshot (unless taken) shows snow in the first
# pane of a window at X,Y at scale F: at least 2 program pixels that are not night sky (the
# count in WSC_FLAKES).
_wsc_snow_in_pane() {
  local side=$((44 * $4))
  [ -n "${5:-}" ] || e2e_screenshot "$1" || return 1
  WSC_FLAKES=$((side * side - $(e2e_count_colour "$1" $(($2 + 2 * $4)) $(($3 + 2 * $4)) "$side" "$side" 0 0 0 40)))
  [ "$WSC_FLAKES" -ge $((2 * $4 * $4)) ]
}

# Wine 10 renders a window region into the X shape now and then wider than the region: after
# a change of design, the right edge of a slit or two lies 1 or 2 px further right (5 of 8
# runs here, one edge or two, the rest exact), while the window's region as Windows holds it
# (GetWindowRgn) is exact every time; Wine 8 gives X the region exactly. From Wine 10 on the
# outline is therefore judged where the program sets it, Windows' region, and a different X
# shape is told.
if [ "${WINE_MAJOR:-0}" -ge 10 ]; then
  sc_shape_is() {
    local out="$E2E_WORK/region.out" got want shown
    rm -f "$out"
    timeout 60 wine "$WINE_TOOLS/velmora_window_region.exe" VelmoraForm "$(winepath -w "$out")" \
      >>"$E2E_WORK/region.log" 2>&1
    got=$(tr -d '\r' <"$out" 2>/dev/null | _sc_sorted)
    want=$(echo "$1" | _sc_sorted)
    [ "$got" = "$want" ] || { SC_WHY="the window's region is [$got], want [$want]"; return 1; }
    shown=$(e2e_shape "$WIN" | _sc_sorted)
    [ "$shown" = "$want" ] ||
      echo "INFO Wine $WINE_MAJOR gives X the shape [$shown] for the region [$want]" >&2
    return 0
  }
fi

# _wsc_client_size CLASS: "W H" of the client area, as Windows reckons it, of the visible
# window of that class.
_wsc_client_size() {
  local out="$E2E_WORK/client-size.out"
  rm -f "$out"
  timeout 60 wine "$WINE_TOOLS/velmora_client_size.exe" "$1" "$(winepath -w "$out")" \
    >>"$E2E_WORK/client-size.log" 2>&1
  tr -d '\r' <"$out" 2>/dev/null
}

# wsc_dpi DPI: the first start at that many dots per inch. The program's pixel is the 1/96-inch
# pixel times the whole-number scale DPI / 96 (at least 1): the window and its outline agree,
# centred, and the About dialog keeps its client area in program pixels. Wine 8 shows that
# client area as the dialog's X window. Wine 10 frames the X window of a per-monitor-aware
# dialog with 96-dpi metrics while Windows' own frame is reckoned at LogPixels (both its
# AdjustWindowRectEx and its WM_NCCALCSIZE), so above 96 dpi the X window is taller than the
# client area by the difference of the two frames (6 px at 120 dpi, 13 at 144, 25 at 192):
# there the client area is read from Windows and the X window's size is told.
wsc_dpi() {
  local dpi=$1 f name x y w h sw sh shot dlg dw dh shape_ok rects="" r client=""
  f=$((dpi / 96))
  [ "$f" -ge 1 ] || f=1
  name=dpi${dpi}_window
  shot="$E2E_WORK/dpi$dpi.png"
  _wsc_set_desktop LogPixels REG_DWORD "$dpi"
  rm -f "$E2E_SETTINGS"
  app_start
  if ! sc_wait_window 20; then
    e2e_fail "$name" "no window"
    app_stop
    _wsc_set_desktop LogPixels REG_DWORD 96
    return
  fi
  sc_wait_size $((96 * f)) $((96 * f)) || true
  read -r x y w h < <(e2e_geometry "$WIN")
  read -r sw sh < <(echo "$E2E_SCREEN" | tr 'x' ' ')
  for r in $SHAPE1_RECTS; do
    rects="$rects $(echo "$r" | awk -F, -v f="$f" '{ print $1 * f "," $2 * f "," $3 * f "," $4 * f }')"
  done
  sc_shape_is "$rects"
  shape_ok=$?
  wait_until 3 _wsc_snow_in_pane "$shot" "$x" "$y" "$f" || true
  sc_menu 20 20 Up Up Return
  dlg=
  if sc_wait_about 5; then
    dlg=$DLG
    read -r _ _ dw dh < <(e2e_geometry "$dlg")
    client=$(_wsc_client_size '#32770')
  fi
  app_stop
  _wsc_set_desktop LogPixels REG_DWORD 96
  if [ "$w $h" != "$((96 * f)) $((96 * f))" ]; then
    e2e_fail "$name" "size ${w}x$h, want $((96 * f))x$((96 * f))"
    return
  fi
  if [ "$x $y" != "$(((sw - w) / 2)) $(((sh - h) / 2))" ]; then
    e2e_fail "$name" "at $x,$y, not centred"
    return
  fi
  if [ "$shape_ok" -ne 0 ]; then e2e_fail "$name" "$SC_WHY"; return; fi
  if [ -z "$dlg" ]; then e2e_fail "$name" "no About dialog"; return; fi
  if [ "$client" != "$((263 * f)) $((75 * f))" ]; then
    e2e_fail "$name" "About dialog's client area [$client], want $((263 * f)) $((75 * f))"
    return
  fi
  if [ "$WINE_MAJOR" -ge 10 ] && [ "$dpi" -gt 96 ]; then
    echo "INFO $name: Wine $WINE_MAJOR shows the About dialog's ${client/ /x} client area in an X window of ${dw}x$dh"
  elif [ "$dw $dh" != "$((263 * f)) $((75 * f))" ]; then
    e2e_fail "$name" "About dialog ${dw}x$dh, want $((263 * f))x$((75 * f))"
    return
  fi
  # The snow shows in the panes, and at a scale above 1 every program pixel is an f x f square
  # of the screen: shrinking the pane with nearest pixels and growing it again changes nothing.
  local pane="$E2E_WORK/pane$dpi.png" again="$E2E_WORK/pane$dpi-again.png" differ
  if ! _wsc_snow_in_pane "$shot" "$x" "$y" "$f" shot-taken; then
    e2e_fail "$name" "no snow in the pane ($WSC_FLAKES pixels)"
    return
  fi
  convert "$shot" -crop "$((44 * f))x$((44 * f))+$((x + 2 * f))+$((y + 2 * f))" +repage "$pane"
  if [ "$f" -gt 1 ]; then
    convert "$pane" -sample "$((100 / f))%" -sample "$((100 * f))%" "$again"
    differ=$(compare -metric AE "$pane" "$again" null: 2>&1)
    if [ "$differ" != 0 ]; then
      e2e_fail "$name" "$differ pixels are not in whole $f x $f squares"
      return
    fi
  fi
  e2e_pass "$name"
}

# The open popup menu as "X Y WIDTH HEIGHT": the program's one unnamed window of real size.
_wsc_popup_geometry() {
  xwininfo -root -children 2>/dev/null |
    awk '/\(has no name\): \("velmora.exe"/ && $0 !~ / 1x1\+/ {
      split($(NF - 1), g, /[x+]/); print g[3], g[4], g[1], g[2]; exit }'
}
_wsc_popup_open() { [ -n "$(_wsc_popup_geometry)" ]; }

wsc_popup_left_button_only() {
  local name=popup_left_button_only mx my mw mh
  if ! sc_fresh; then e2e_fail $name "$SC_WHY"; app_stop; return; fi
  wait_until 3 _sc_first_drawn || true
  sc_click 3 20 20
  if ! wait_until 5 _wsc_popup_open; then e2e_fail $name "no popup menu"; app_stop; return; fi
  sleep "$E2E_MENU_SETTLE"
  # The last item, 終了, lies just above the menu's bottom border; the pointer comes to rest
  # on it before the click.
  read -r mx my mw mh < <(_wsc_popup_geometry)
  xdotool mousemove "$((mx + mw / 2))" "$((my + mh - 9))"
  sleep 0.3
  xdotool click 3
  # An exit chosen by the right click would come within this time.
  if wait_until 1 _sc_not_running; then e2e_fail $name "a right click chose 終了"; return; fi
  if ! _wsc_popup_open; then e2e_fail $name "a right click closed the menu"; app_stop; return; fi
  xdotool click 1
  if ! wait_until 5 _sc_not_running; then e2e_fail $name "a left click on 終了 did not end it"; app_stop; return; fi
  if [ ! -f "$E2E_SETTINGS" ]; then e2e_fail $name "終了 wrote no settings"; return; fi
  e2e_pass $name
}

# Minimised as a tool does it, by ShowWindow from another process, and brought back the same
# way. (The window manager's own minimise unmaps the X window but leaves the Windows window as
# it is: Wine minimises only windows that have a minimise box.)
_wsc_minimise() { wine "$WINE_TOOLS/velmora_show_window.exe" minimize >/dev/null 2>&1; }
_wsc_restore() { wine "$WINE_TOOLS/velmora_show_window.exe" restore >/dev/null 2>&1; }
wsc_minimised_window() { sc_unseen_frames minimised_window_shows_no_frames _wsc_minimise _wsc_restore; }

wine_run_scenarios() {
  wsc_popup_left_button_only
  wsc_drag_full_windows
  wsc_about_close_button
  sc_about_modal
  wsc_about_faces
  wsc_dpi 120
  wsc_dpi 144
  wsc_dpi 192
  wsc_minimised_window
}
