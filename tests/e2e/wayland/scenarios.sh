# shellcheck shell=bash
# The scenarios that only the Wayland compositors run, through XWayland: the holes show what is
# behind, with no earlier frame, menu or shadow in them; a native Wayland window (weston's event
# demo) behind the program's window and the click in a hole over it; the same with minimal
# shaped X clients of our own. Sourced by wayland/run.sh, which defines WL_APP_STARTED, PARK_X
# and the compositor's input and screenshots.

# --- checks of what the compositor shows

# wl_outside_shape_mismatch FILE X Y W H MARGIN R G B: how many pixels of the window's
# rectangle (grown by MARGIN on each side) that lie outside its bounding shape are not the
# colour R G B (within 12 per channel); the shape comes from the X server, or is the one the
# design should have (WL_SHAPE_RECTS) where there is none to ask.
wl_outside_shape_mismatch() {
  local file=$1 x=$2 y=$3 w=$4 h=$5 m=$6
  e2e_pixels "$file" $((x - m)) $((y - m)) $((w + 2 * m)) $((h + 2 * m)) |
    awk -v rects="${WL_SHAPE_RECTS:-$(e2e_shape "$WIN" | tr '\n' ' ')}" -v cols=$((w + 2 * m)) -v m="$m" \
      -v r="$7" -v g="$8" -v b="$9" '
      function d(a, c) { return a > c ? a - c : c - a }
      BEGIN { n = split(rects, rs, " ") }
      {
        px = (NR - 1) % cols - m; py = int((NR - 1) / cols) - m
        inside = 0
        for (i = 1; i <= n; i++) {
          split(rs[i], q, ",")
          if (px >= q[1] && px < q[3] && py >= q[2] && py < q[4]) { inside = 1; break }
        }
        if (!inside && (d($1, r) > 12 || d($2, g) > 12 || d($3, b) > 12)) bad++
      }
      END { print bad + 0 }'
}

# wl_holes_clear NAME: the bars and the border outside the outline show the backdrop: no
# earlier frames of the window, no menu left behind, no shadow.
wl_holes_clear() {
  local name=$1 shot="$E2E_WORK/$1.png" x y w h bad ring
  read -r x y w h < <(e2e_geometry "$WIN")
  e2e_screenshot "$shot" || { e2e_fail "$name" "no screenshot from the compositor"; return; }
  bad=$(wl_outside_shape_mismatch "$shot" "$x" "$y" "$w" "$h" 0 32 80 160)
  ring=$(($(wl_outside_shape_mismatch "$shot" "$x" "$y" "$w" "$h" 8 32 80 160) - bad))
  if [ "$bad" -gt 0 ] || [ "$ring" -gt 0 ]; then
    e2e_fail "$name" "$bad pixels in the holes and $ring around the window are not the backdrop"
    return
  fi
  e2e_pass "$name"
}

# --- a native Wayland window behind

# wl_red_box FILE: "X Y W H" of the red square that weston-eventdemo draws.
wl_red_box() {
  convert "$1" -fuzz 4% -fill black +opaque '#ff0000' -fill white -opaque '#ff0000' \
    -format '%@' info: 2>/dev/null | sed -n 's/^\([0-9]*\)x\([0-9]*\)+\([0-9]*\)+\([0-9]*\)$/\3 \4 \1 \2/p'
}

_wl_demo_shown() {
  e2e_screenshot "$E2E_WORK/demo.png" && WL_RED=$(wl_red_box "$E2E_WORK/demo.png") &&
    [ -n "$WL_RED" ] && [ "$(echo "$WL_RED" | cut -d' ' -f3)" -ge 150 ]
}

# wl_presses LOG: how many button presses a log holds (weston's or the X probe's wording).
wl_presses() { grep -cE '^press |state: pressed' "$1" 2>/dev/null; }
_wl_presses_past() { [ "$(wl_presses "$1")" -gt "$2" ]; }
# _wl_either_past DEMO BACK: the Wayland window or the X backdrop got a press since.
_wl_either_past() {
  _wl_presses_past "$E2E_WORK/eventdemo.log" "$1" || _wl_presses_past "$E2E_WORK/backdrop.log" "$2"
}

# wl_holes_clear_after NAME menu|drag: a fresh Type3 window, chosen from the menu or dragged
# by 120,60 from its first slit; then its holes are clear.
wl_holes_clear_after() {
  local name=$1
  if [ "$2" = menu ]; then
    if ! sc_fresh; then e2e_fail "$name" "$SC_WHY"; app_stop; return; fi
    sc_menu 20 20 Down Right Down Down Return
    if ! sc_wait_size 65 142; then e2e_fail "$name" "Type3 was not chosen"; app_stop; return; fi
  else
    if ! sc_fresh_type3; then e2e_fail "$name" "$SC_WHY"; app_stop; return; fi
    sc_drag 120 60 12 7 70
  fi
  wl_holes_clear "$name"
  app_stop
}

# weston's event demo, a plain Wayland client with a red square in the middle, wherever the
# compositor puts it (it stays for the probes); then a left drag brings a fresh Type3 window of
# the program over the square.
wl_demo_behind() {
  local name=wayland_window_behind rx ry rw rh x y w h tries=0
  e2e_spawn "$E2E_WORK/eventdemo.log" stdbuf -oL weston-eventdemo --no-border --log-button \
    --width 400 --height 400
  WL_RED=
  if ! wait_until 10 _wl_demo_shown; then e2e_fail $name "weston-eventdemo did not show"; return 1; fi
  read -r rx ry rw rh <<<"$WL_RED"
  if ! sc_fresh_type3; then e2e_fail $name "$SC_WHY"; return 1; fi
  # Each drag may fall short by the drag distance: two tries reach the middle of the square.
  while :; do
    read -r x y w h < <(e2e_geometry "$WIN")
    local dx=$((rx + (rw - w) / 2 - x)) dy=$((ry + (rh - h) / 2 - y))
    [ "${dx#-}" -le 8 ] && [ "${dy#-}" -le 8 ] && break
    [ $((tries += 1)) -le 2 ] || break
    sc_drag "$dx" "$dy" 10 7 70
  done
  if [ "$x" -lt $((rx + 4)) ] || [ "$y" -lt $((ry + 4)) ] || [ $((x + w)) -gt $((rx + rw - 4)) ] ||
    [ $((y + h)) -gt $((ry + rh - 4)) ]; then
    e2e_fail $name "the window at $x,$y ${w}x$h could not be brought over the square at $WL_RED"
    return 1
  fi
  WL_RED_BOX="$rx $ry $rw $rh"
  e2e_pass $name
}

# The holes show the Wayland window behind: its red, and nothing else.
wl_holes_show_wayland_window() {
  local name=holes_show_wayland_window shot="$E2E_WORK/over_wayland.png" x y w h bad ring
  read -r x y w h < <(e2e_geometry "$WIN")
  e2e_screenshot "$shot" || { e2e_fail $name "no screenshot from the compositor"; return; }
  bad=$(wl_outside_shape_mismatch "$shot" "$x" "$y" "$w" "$h" 0 255 0 0)
  ring=$(($(wl_outside_shape_mismatch "$shot" "$x" "$y" "$w" "$h" 3 255 0 0) - bad))
  if [ "$bad" -gt 0 ] || [ "$ring" -gt 0 ]; then
    e2e_fail $name "$bad pixels in the holes and $ring around the window are not the red behind"
    return
  fi
  e2e_pass $name
}

# wl_hole_click NAME HX HY x11|wayland|told: a left click at a point of a hole over the Wayland
# window, and where it must go. Under mutter 43 XWayland hands a click that the compositor gave
# to an X window's surface to the X window below the point, never to a Wayland window: it lands
# on the X backdrop at the bottom (x11). Under mutter 48 the compositor no longer gives a click
# in the hole to the X window's surface, and it goes to the Wayland window behind (wayland).
# With "told" either is reported and passes (mutter 43 sometimes picks the Wayland
# window for a 24-bit probe with an input shape, same build). Any other outcome (the click is
# lost, or goes to both, or the window under test takes it) fails, and so does a control click
# beside the window that the Wayland window does not see.
wl_hole_click() {
  local name=$1 hx=$2 hy=$3 want=$4 rx ry _rw _rh demo back went
  read -r rx ry _rw _rh <<<"$WL_RED_BOX"
  demo=$(wl_presses "$E2E_WORK/eventdemo.log")
  xdotool mousemove $((rx + 4)) $((ry + 4)) click 1
  wait_until 3 _wl_presses_past "$E2E_WORK/eventdemo.log" "$demo" || true
  if [ "$(wl_presses "$E2E_WORK/eventdemo.log")" != $((demo + 1)) ]; then
    e2e_fail "$name" "a click on the Wayland window beside the window did not reach it"
    return
  fi
  demo=$((demo + 1))
  back=$(wl_presses "$E2E_WORK/backdrop.log")
  xdotool mousemove "$hx" "$hy" click 1
  wait_until 3 _wl_either_past "$demo" "$back" || true
  # A second press somewhere, which would be a fault, would come within this time.
  sleep 0.3
  local got_demo=$(($(wl_presses "$E2E_WORK/eventdemo.log") - demo))
  local got_back=$(($(wl_presses "$E2E_WORK/backdrop.log") - back))
  if [ "$got_demo" = 0 ] && [ "$got_back" = 1 ]; then
    went=x11
  elif [ "$got_demo" = 1 ] && [ "$got_back" = 0 ]; then
    went=wayland
  else
    e2e_fail "$name" "the click in the hole reached the X backdrop $got_back and the Wayland window $got_demo times, want one of them once"
    return
  fi
  if [ "$want" = told ]; then
    echo "INFO $name: the click in the hole went to the $went window"
    e2e_pass "$name"
  elif [ "$went" = "$want" ]; then
    echo "KNOWN $name: under $WL_MUTTER the click in the hole went to the $went window behind"
    e2e_pass "$name"
  else
    e2e_fail "$name" "under $WL_MUTTER the click in the hole went to the $went window, want the $want one"
  fi
}

# What this mutter does with a click in a hole of an X window's surface (see wl_hole_click):
# mutter 43 and 48 are the versions tested, and 48 the first where the compositor passes it on.
wl_hole_click_goes() {
  local major=${WL_MUTTER#mutter }
  major=${major%%.*}
  if [ "${major:-0}" -ge 48 ]; then echo wayland; else echo x11; fi
}

# The same over the Wayland window with a minimal shaped X client of ours (xcb, no toolkit), with
# a 24-bit or a 32-bit ARGB visual, each with and without an input shape. What its holes show is
# told, not judged (that is the compositor's doing); where its hole click goes is judged where
# the compositor's version decides it (mutter 48: the Wayland window, as for the program) and
# told under mutter 43, which varies; the click must never reach the probe itself.
_wl_probe_shown() {
  local x y _w _h green yellow
  read -r x y _w _h < <(e2e_geometry "$WIN")
  e2e_screenshot "$WL_PROBE_SHOT" || return 1
  # Its first slit, in one of the two colours it alternates.
  green=$(e2e_count_colour "$WL_PROBE_SHOT" $((x + 2)) $((y + 2)) 10 100 0 192 0 12)
  yellow=$(e2e_count_colour "$WL_PROBE_SHOT" $((x + 2)) $((y + 2)) 10 100 192 192 0 12)
  [ $((green + yellow)) -ge 900 ]
}

wl_probe_behind() {
  local depth=$1 input=${2:-} rx ry rw rh x y w h bad pid
  local tag="probe_$depth${input:+_input}" log
  log="$E2E_WORK/$tag.log"
  read -r rx ry rw rh <<<"$WL_RED_BOX"
  e2e_spawn "$log" "$E2E_TOOLS/velmora-xcb-probe" shaped "$depth" $((rx + (rw - 65) / 2)) \
    $((ry + (rh - 142) / 2)) ${input:+"$input"}
  pid=$E2E_LAST_PID
  WL_APP_STARTED=$(date +%s%N)
  WIN=
  wait_until 10 sh -c "grep -q '^window ' '$log'" && WIN=$(sed -n 's/^window //p' "$log")
  WL_PROBE_SHOT="$E2E_WORK/$tag.png"
  if [ -z "$WIN" ] || ! wait_until 10 _wl_probe_shown; then
    e2e_fail "hole_click_to_wayland_window_$tag" "the X probe did not show"
    e2e_stop "$pid"
    return
  fi
  read -r x y w h < <(e2e_geometry "$WIN")
  bad=$(wl_outside_shape_mismatch "$WL_PROBE_SHOT" "$x" "$y" "$w" "$h" 0 255 0 0)
  echo "INFO $tag: depth $depth${input:+ with an input shape}: $bad of" \
    "$((w * h - 3 * 13 * 140)) pixels in the holes are not the red behind"
  # The probe's own log must not show the click: a hole never takes it.
  local own
  own=$(wl_presses "$log")
  local want=told
  [ "$(wl_hole_click_goes)" = wayland ] && want=wayland
  wl_hole_click "hole_click_to_wayland_window_$tag" $((x + 19)) $((y + 70)) "$want"
  if [ "$(wl_presses "$log")" != "$own" ]; then
    e2e_fail "hole_click_to_wayland_window_${tag}_not_taken" "the probe took the click in its hole"
  fi
  e2e_stop "$pid"
}


# The Wayland window behind and the click in a hole over it: one desktop for the three checks.
wl_over_wayland_window() {
  local x y _w _h
  if wl_demo_behind; then
    wl_holes_show_wayland_window
    read -r x y _w _h < <(e2e_geometry "$WIN")
    wl_hole_click hole_click_to_wayland_window $((x + 19)) $((y + 70)) "$(wl_hole_click_goes)"
  fi
  app_stop
}

wayland_run_scenarios() {
  wl_holes_clear_after holes_clear_after_menu menu
  wl_holes_clear_after holes_clear_after_drag drag
  sc_exact_drags "exact_drags_$comp"
  wl_over_wayland_window
  if [ -n "${WL_RED_BOX:-}" ]; then
    wl_probe_behind 24
    wl_probe_behind 24 input
    wl_probe_behind 32
    wl_probe_behind 32 input
  fi
}
