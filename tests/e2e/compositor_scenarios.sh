# shellcheck shell=bash
# Scenarios about what compositors make of the shaped window: its X input shape, and the drop
# shadows that X11 compositing managers draw. A driver sources this after lib.sh and
# scenarios.sh (and defines app_start, app_stop and E2E_SETTINGS as those ask).

# _cs_input_is RECTS: the main window's input shape is RECTS (in SC_WHY when not).
_cs_input_is() {
  local got want
  got=$("$E2E_SHAPE_TOOL" "$WIN" input | _sc_sorted)
  want=$(echo "$1" | _sc_sorted)
  [ "$got" = "$want" ] || { SC_WHY="input shape is [$got], want [$want]"; return 1; }
}

# The input shape is the outline, as the bounding shape is, on the first design and after the
# design changes: a compositor that routes clicks by it (XWayland's) then passes hole clicks on.
sc_input_shape() {
  local name=${1:-input_shape} bad=""
  rm -f "$E2E_SETTINGS"
  app_start
  if ! sc_wait_window 20; then e2e_fail "$name" "no window"; app_stop; return; fi
  sc_wait_size 96 96 || true
  e2e_wait 2 _cs_input_is "$SHAPE1_RECTS" || bad="$bad [Type1: $SC_WHY]"
  # KWin shows a newly mapped X window only about a second later; until then a click there
  # goes to the window below.
  sleep 1.5
  # A new process: its first popup loads the fonts again.
  # shellcheck disable=SC2034  # read by sc_menu
  SC_MENU_WAIT=2
  sc_menu 20 20 Down Right Down Down Return
  if sc_wait_size 65 142; then
    e2e_wait 2 _cs_input_is "$SHAPE3_RECTS" || bad="$bad [Type3: $SC_WHY]"
  else
    bad="$bad [Type3 was not chosen]"
  fi
  app_stop
  if [ -n "$bad" ]; then e2e_fail "$name" "$bad"; return; fi
  e2e_pass "$name"
}

# _cs_changed BEFORE AFTER X Y W H MARGIN: "HOLES_CHANGED HOLES RING_CHANGED RING": of the
# pixels of the window at X Y W H outside its bounding shape, and of a ring MARGIN wide around
# it, how many differ between two screenshots (any channel by any amount).
_cs_changed() {
  local m=$7 cols=$(($5 + 2 * $7)) rows=$(($6 + 2 * $7))
  paste -d' ' <(e2e_pixels "$1" $(($3 - m)) $(($4 - m)) "$cols" "$rows") \
    <(e2e_pixels "$2" $(($3 - m)) $(($4 - m)) "$cols" "$rows") |
    awk -v rects="$(e2e_shape "$WIN" | tr '\n' ' ')" -v cols="$cols" -v m="$m" -v w="$5" \
      -v h="$6" '
      BEGIN {
        n = split(rects, r, " ")
        for (i = 1; i <= n; i++) { split(r[i], c, ","); L[i] = c[1]; T[i] = c[2]; R[i] = c[3]; B[i] = c[4] }
      }
      {
        x = (NR - 1) % cols - m; y = int((NR - 1) / cols) - m
        same = $1 == $4 && $2 == $5 && $3 == $6
        if (x < 0 || y < 0 || x >= w || y >= h) { ring++; if (!same) ringChanged++; next }
        for (i = 1; i <= n; i++) if (x >= L[i] && x < R[i] && y >= T[i] && y < B[i]) next
        holes++
        if (!same) holesChanged++
      }
      END { print holesChanged + 0, holes + 0, ringChanged + 0, ring + 0 }'
}

# _cs_shown_over SHOT_BEFORE NAME: after the window WIN has settled, how its holes and a ring
# around it differ from the desktop in SHOT_BEFORE (prints what _cs_changed prints).
_cs_shown_over() {
  local x y w h after="$E2E_WORK/$2-after.png"
  sleep 1.5
  read -r x y w h < <(e2e_geometry "$WIN")
  e2e_screenshot "$after"
  _cs_changed "$1" "$after" "$x" "$y" "$w" "$h" "$CS_MARGIN"
}

# Wider than the default shadows of picom and xcompmgr (a radius of 12, offset by -15).
CS_MARGIN=32

# cs_compositor_shadows NAME judge|known COMMAND...: under the compositing manager COMMAND with
# drop shadows on, a plain shaped X window (the control) gets a shadow in its holes, and the
# program's window does not: its holes and the ring around it show the desktop exactly as it
# was before the window came. With "tell" the manager offers a window no way to go without a
# shadow (the README's known limit) and what it draws into the holes varies from run to run
# (xcompmgr races the window manager's frame): the figures are told, not judged, and only the
# panes must show the night sky.
cs_compositor_shadows() {
  local name=$1 mode=$2 comp_pid probe_pid before="$E2E_WORK/$1-before.png" log
  local holes_changed holes ring_changed ring control x y dark
  shift 2
  if ! command -v "$1" >/dev/null; then e2e_fail "$name" "$1 is not installed"; return; fi
  if [ -z "${CS_PROBE:-}" ]; then
    CS_PROBE="$E2E_WORK/xcb_probe"
    gcc -O1 -o "$CS_PROBE" "$E2E_HERE/wayland/xcb_probe.c" -lxcb-shape -lxcb ||
      { e2e_fail "$name" "the X probe did not build"; CS_PROBE=; return; }
  fi
  rm -f "$E2E_SETTINGS"
  xdotool mousemove 0 0
  e2e_spawn "$E2E_WORK/$name-compositor.log" "$@"
  comp_pid=$E2E_LAST_PID
  sleep 1.5
  if ! e2e_alive "$comp_pid"; then
    e2e_fail "$name" "$1 ended: $(tail -n 3 "$E2E_WORK/$name-compositor.log" | tr '\n' ' ')"
    return
  fi
  e2e_screenshot "$before"
  log="$E2E_WORK/$name-probe.log"
  e2e_spawn "$log" "$CS_PROBE" shaped 24 100 100 input
  probe_pid=$E2E_LAST_PID
  WIN=
  e2e_wait 10 sh -c "grep -q '^window ' '$log'" && WIN=$(sed -n 's/^window //p' "$log")
  if [ -z "$WIN" ]; then
    e2e_fail "$name" "the shaped control window did not show"
    e2e_stop "$probe_pid"; e2e_stop "$comp_pid"
    return
  fi
  read -r control _ _ _ < <(_cs_shown_over "$before" "$name-control")
  e2e_stop "$probe_pid"
  sleep 0.5
  e2e_screenshot "$before"
  app_start
  if ! sc_wait_window 20; then
    e2e_fail "$name" "no window"
    app_stop; e2e_stop "$comp_pid"
    return
  fi
  sc_wait_size 96 96 || true
  read -r holes_changed holes ring_changed ring < <(_cs_shown_over "$before" "$name")
  read -r x y _ _ < <(e2e_geometry "$WIN")
  dark=$(e2e_count_colour "$E2E_WORK/$name-after.png" $((x + 5)) $((y + 5)) 30 30 0 0 0 40)
  app_stop
  e2e_stop "$comp_pid"
  if ! [ "${control:-0}" -gt 0 ]; then
    e2e_fail "$name" "$1 drew no shadow into a plain shaped window's holes: shadows are not on"
  elif [ "${holes:-0}" = 0 ]; then
    e2e_fail "$name" "no hole pixels to look at"
  elif [ "$mode" = tell ] && [ "$dark" -lt 600 ]; then
    e2e_fail "$name" "under $1 the panes are not dark ($dark of 900)"
  elif [ "$mode" = tell ]; then
    echo "INFO $name: $holes_changed of $holes hole pixels and $ring_changed of $ring around" \
      "the window are not the desktop (the control: $control of its hole pixels)"
    e2e_pass "$name"
  elif [ "$holes_changed" != 0 ] || [ "$ring_changed" != 0 ]; then
    e2e_fail "$name" "$holes_changed of $holes hole pixels and $ring_changed of $ring around the window are not the desktop"
  else
    e2e_pass "$name"
  fi
}

# The compositing managers of tiling desktops, with their drop shadows on.
compositor_scenarios() {
  cs_compositor_shadows picom_shadows judge picom -c --backend xrender
  cs_compositor_shadows xcompmgr_shadows tell xcompmgr -c
}
