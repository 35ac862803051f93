# shellcheck shell=bash
# Scenarios about what compositors make of the shaped window: its X input shape (every X11
# desktop, XWayland's included), and the drop shadows that X11 compositing managers draw. A
# driver sources this after lib.sh and scenarios.sh; compositor_run_scenarios is the list for
# Xvfb with openbox (the managers are started here), compositor_xwayland_scenarios the one for
# a Wayland compositor's XWayland (whose driver names it in `comp`).

# _cs_input_is RECTS: the main window's input shape is RECTS (in SC_WHY when not).
_cs_input_is() {
  local got want
  got=$("$E2E_TOOLS/velmora-shape-rects" "$WIN" input | _sc_sorted)
  want=$(echo "$1" | _sc_sorted)
  [ "$got" = "$want" ] || { SC_WHY="input shape is [$got], want [$want]"; return 1; }
}

# _cs_panes_shown: the compositor shows the window, its first pane dark with the night sky (a
# compositor may show a newly mapped window a moment later: KWin about a second, and a click
# there before that goes to the window below).
_cs_panes_shown() {
  local x y _w _h shot="$E2E_WORK/panes.png"
  read -r x y _w _h < <(e2e_geometry "$WIN")
  e2e_screenshot "$shot" || return 1
  CS_DARK=$(e2e_count_colour "$shot" $((x + 5)) $((y + 5)) 30 30 0 0 0 40)
  [ "$CS_DARK" -ge 600 ]
}

# The input shape is the outline, as the bounding shape is, on the first design and after the
# design changes: a compositor that routes clicks by it (XWayland's) then passes hole clicks on.
sc_input_shape() {
  local name=${1:-input_shape} bad=""
  if ! sc_fresh; then e2e_fail "$name" "$SC_WHY"; app_stop; return; fi
  sc_wait_size 96 96 || true
  wait_until 2 _cs_input_is "$SHAPE1_RECTS" || bad="$bad [Type1: $SC_WHY]"
  wait_until 5 _cs_panes_shown || bad="$bad [the window was not shown: ${CS_DARK:-no} dark pixels]"
  sc_menu 20 20 Down Right Down Down Return
  if sc_wait_size 65 142; then
    wait_until 2 _cs_input_is "$SHAPE3_RECTS" || bad="$bad [Type3: $SC_WHY]"
  else
    bad="$bad [Type3 was not chosen]"
  fi
  app_stop
  if [ -n "$bad" ]; then e2e_fail "$name" "$bad"; return; fi
  e2e_pass "$name"
}

# _cs_unlike FILE WIN MARGIN: "HOLES_UNLIKE HOLES RING_UNLIKE RING": of the pixels of the window
# WIN outside its bounding shape, and of a ring MARGIN wide around it, how many are not exactly
# the colour of the desktop, read 2 * MARGIN left of the window's middle row.
_cs_unlike() {
  local file=$1 m=$3 x y w h ref
  read -r x y w h < <(e2e_geometry "$2")
  ref=$(e2e_pixels "$file" $((x - 2 * m)) $((y + h / 2)) 1 1)
  e2e_pixels "$file" $((x - m)) $((y - m)) $((w + 2 * m)) $((h + 2 * m)) |
    awk -v rects="$(e2e_shape "$2" | tr '\n' ' ')" -v cols=$((w + 2 * m)) -v m="$m" -v w="$w" \
      -v h="$h" -v ref="$ref" '
      BEGIN { n = split(rects, r, " ") }
      {
        px = (NR - 1) % cols - m; py = int((NR - 1) / cols) - m
        unlike = ($1 " " $2 " " $3) != ref
        if (px < 0 || py < 0 || px >= w || py >= h) { ring++; ringUnlike += unlike; next }
        for (i = 1; i <= n; i++) {
          split(r[i], q, ",")
          if (px >= q[1] && px < q[3] && py >= q[2] && py < q[4]) next
        }
        holes++; holesUnlike += unlike
      }
      END { print holesUnlike + 0, holes + 0, ringUnlike + 0, ring + 0 }'
}

# _cs_shadowed WIN: the compositor draws a shadow into WIN's holes (CS_FIGURES: what
# _cs_unlike says).
_cs_shadowed() {
  e2e_screenshot "$E2E_WORK/shadow.png" || return 1
  CS_FIGURES=$(_cs_unlike "$E2E_WORK/shadow.png" "$1" "$CS_MARGIN")
  [ "${CS_FIGURES%% *}" -gt 0 ]
}

# _cs_clear WIN: its holes and the ring around it show the desktop exactly.
_cs_clear() {
  local holes_unlike _holes ring_unlike _ring
  e2e_screenshot "$E2E_WORK/clear.png" || return 1
  CS_FIGURES=$(_cs_unlike "$E2E_WORK/clear.png" "$1" "$CS_MARGIN")
  read -r holes_unlike _holes ring_unlike _ring <<<"$CS_FIGURES"
  [ "$holes_unlike" = 0 ] && [ "$ring_unlike" = 0 ]
}

# Wider than the default shadows of picom and xcompmgr (a radius of 12, offset by -15).
CS_MARGIN=32

# cs_compositor_shadows NAME judge|tell COMMAND...: under the compositing manager COMMAND with
# drop shadows on, a plain shaped X window (the control) gets a shadow in its holes, and the
# program's window does not: its holes and the ring around it show the desktop exactly. With
# "tell" the manager offers a window no way to go without a shadow (the README's known limit)
# and what it draws into the holes varies from run to run (xcompmgr races the window manager's
# frame): the figures are told, not judged, and only the panes must be shown.
cs_compositor_shadows() {
  local name=$1 mode=$2 comp_pid probe_pid log control holes_unlike holes ring_unlike ring
  shift 2
  if ! command -v "$1" >/dev/null; then e2e_fail "$name" "$1 is not installed"; return; fi
  e2e_tool velmora-xcb-probe >/dev/null || { e2e_fail "$name" "no shaped control window"; return; }
  e2e_spawn "$E2E_WORK/$name-compositor.log" "$@"
  comp_pid=$E2E_LAST_PID
  log="$E2E_WORK/$name-control.log"
  e2e_spawn "$log" "$E2E_TOOLS/velmora-xcb-probe" shaped 24 100 100 input
  probe_pid=$E2E_LAST_PID
  CS_CONTROL=
  wait_until 10 sh -c "grep -q '^window ' '$log'" && CS_CONTROL=$(sed -n 's/^window //p' "$log")
  CS_FIGURES=
  if [ -z "$CS_CONTROL" ]; then
    control="the shaped control window did not show"
  elif ! wait_until 10 _cs_shadowed "$CS_CONTROL"; then
    control="$1 drew no shadow into the control's holes (${CS_FIGURES:-no figures}): shadows are not on"
  fi
  e2e_stop "$probe_pid"
  if [ -n "${control:-}" ]; then
    e2e_fail "$name" "$control"
    e2e_stop "$comp_pid"
    return
  fi
  control=${CS_FIGURES%% *}
  if ! sc_fresh; then e2e_fail "$name" "$SC_WHY"; app_stop; e2e_stop "$comp_pid"; return; fi
  sc_wait_size 96 96 || true
  if ! wait_until 5 _cs_panes_shown; then
    e2e_fail "$name" "under $1 the panes are not shown (${CS_DARK:-no} of 900 dark)"
  elif [ "$mode" = judge ] && ! wait_until 5 _cs_clear "$WIN"; then
    read -r holes_unlike holes ring_unlike ring <<<"$CS_FIGURES"
    e2e_fail "$name" "under $1 $holes_unlike of $holes hole pixels and $ring_unlike of $ring around the window are not the desktop"
  elif [ "$mode" = judge ]; then
    e2e_pass "$name"
  else
    e2e_screenshot "$E2E_WORK/$name.png"
    read -r holes_unlike holes ring_unlike ring < <(_cs_unlike "$E2E_WORK/$name.png" "$WIN" \
      "$CS_MARGIN")
    echo "INFO $name: $holes_unlike of $holes hole pixels and $ring_unlike of $ring around" \
      "the window are not the desktop (the control: $control of its hole pixels)"
    e2e_pass "$name"
  fi
  app_stop
  e2e_stop "$comp_pid"
}

# The compositing managers of tiling desktops, with their drop shadows on. They paint the
# desktop from the root pixmap that a desktop setter leaves (`xsetroot -solid` leaves none, and
# picom 12 then paints black, where no shadow shows).
compositor_run_scenarios() {
  sc_input_shape
  "$E2E_TOOLS/velmora-xcb-probe" rootpixmap 2050a0 || echo "INFO no root pixmap: the desktop may show black"
  cs_compositor_shadows picom_shadows judge picom -c --backend xrender
  cs_compositor_shadows xcompmgr_shadows tell xcompmgr -c
}

compositor_xwayland_scenarios() {
  sc_input_shape "input_shape_${comp:-xwayland}"
}
