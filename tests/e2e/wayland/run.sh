#!/usr/bin/env bash
# Runs the desktop scenarios against the Linux build under a Wayland compositor, as on GNOME or
# KDE Plasma: the program on the compositor's XWayland, the user's pointer and keys through the
# compositor's own input path, screenshots taken by the compositor. Everything runs in its own
# D-Bus session and XDG_RUNTIME_DIR; XWayland takes a free display from :131 to :139.
# Usage: run.sh mutter|kwin PATH/TO/velmora   (exit status 1 when a scenario failed)
set -uo pipefail
E2E_HERE=$(cd "$(dirname "$0")/.." && pwd)
WL_HERE="$E2E_HERE/wayland"
comp=${1:?usage: run.sh mutter|kwin PATH/TO/velmora}
exe=${2:?usage: run.sh mutter|kwin PATH/TO/velmora}
case "$comp" in mutter | kwin) ;; *) echo "FAIL setup: unknown compositor $comp"; exit 1 ;; esac
[ -x "$exe" ] || { echo "FAIL setup: $exe is not an executable"; exit 1; }

# The compositor's D-Bus services (and PipeWire's) live on a bus of their own.
if [ -z "${WL_SESSION_BUS:-}" ]; then
  WL_SESSION_BUS=1 exec dbus-run-session -- bash "$0" "$@"
fi

source "$E2E_HERE/lib.sh"
source "$E2E_HERE/scenarios.sh"
PY=/usr/bin/python3  # Debian's, which has the GObject bindings

E2E_WORK=$(mktemp -d /tmp/velmora-wl.XXXXXX)
finish() {
  if [ -n "${WL_INPUT[1]:-}" ]; then echo quit >&"${WL_INPUT[1]}"; fi 2>/dev/null
  e2e_cleanup
  if [ "$E2E_FAILED" -gt 0 ] || [ -n "${WL_KEEP:-}" ]; then
    echo "e2e $comp: logs and screenshots kept in $E2E_WORK"
  else
    rm -rf "$E2E_WORK"
  fi
}
trap finish EXIT
trap 'exit 130' INT TERM

mkdir -p "$E2E_WORK/app" "$E2E_WORK/runtime" "$E2E_WORK/config/glib-2.0/settings"
chmod 700 "$E2E_WORK/runtime"
# Settings of our own, none of the machine's; no animations, so that a window shows at once.
export XDG_CONFIG_HOME="$E2E_WORK/config" GSETTINGS_BACKEND=keyfile
printf '[org/gnome/desktop/interface]\nenable-animations=false\n' \
  >"$XDG_CONFIG_HOME/glib-2.0/settings/keyfile"
printf '[KDE]\nAnimationDurationFactor=0\n' >"$XDG_CONFIG_HOME/kdeglobals"
cp "$exe" "$E2E_WORK/app/velmora"
# shellcheck disable=SC2034  # read by the scenarios
E2E_SETTINGS="$E2E_WORK/app/velmora.ini"
export XDG_RUNTIME_DIR="$E2E_WORK/runtime"
unset DISPLAY WAYLAND_DISPLAY XAUTHORITY

BACKDROP=2050a0  # the colour behind everything: 32 80 160
PARK_X=1000 PARK_Y=740  # where the pointer waits while the compositor takes a picture

# --- the compositor, its XWayland and its input

# _wl_display_free N: display N has no live lock (a compositor killed outright leaves its lock
# file and socket behind, which go here).
_wl_display_free() {
  local pid
  [ -e "/tmp/.X$1-lock" ] || [ -e "/tmp/.X11-unix/X$1" ] || return 0
  pid=$(tr -d ' \n' <"/tmp/.X$1-lock" 2>/dev/null)
  if [ -n "$pid" ] && ! kill -0 "$pid" 2>/dev/null; then
    rm -f "/tmp/.X$1-lock" "/tmp/.X11-unix/X$1"
    return 0
  fi
  return 1
}

# A display number from 131 to 139 that is free, with the next one free too (mutter takes two).
wl_free_display() {
  local n
  for n in $(seq 131 138); do
    if _wl_display_free "$n" && _wl_display_free $((n + 1)); then
      echo "$n"
      return 0
    fi
  done
  return 1
}

_wl_xauth() {
  [ "$comp" = kwin ] && return 0
  XAUTHORITY=$(find "$XDG_RUNTIME_DIR" -maxdepth 1 -name '.mutter-Xwaylandauth.*' | head -n 1)
  [ -n "$XAUTHORITY" ] && export XAUTHORITY
}
_wl_x_up() { _wl_xauth && xdpyinfo >/dev/null 2>&1; }

wl_start_compositor() {
  local n
  n=$(wl_free_display) || { echo "no free X display number from :131 to :139" >&2; return 1; }
  if [ "$comp" = mutter ]; then
    gcc -shared -fPIC -O1 -o "$E2E_WORK/mutter_display.so" "$WL_HERE/mutter_display.c" -ldl ||
      return 1
    # ScreenCast hands its frames over through PipeWire, which needs its session manager.
    e2e_spawn "$E2E_WORK/pipewire.log" pipewire
    e2e_spawn "$E2E_WORK/wireplumber.log" wireplumber
    XWAYLAND_DISPLAY_NUMBER=$n LD_PRELOAD="$E2E_WORK/mutter_display.so" \
      e2e_spawn "$E2E_WORK/compositor.log" \
      mutter --wayland --headless --virtual-monitor "$E2E_SCREEN"
  else
    # The packaged binary carries a file capability that a container cannot grant: a plain
    # copy runs, and these variables let it and its screenshots go without the portal checks.
    cp /usr/bin/kwin_wayland "$E2E_WORK/kwin_wayland"
    KWIN_WAYLAND_NO_PERMISSION_CHECKS=1 KWIN_SCREENSHOT_NO_PERMISSION_CHECKS=1 \
      e2e_spawn "$E2E_WORK/compositor.log" "$PY" "$WL_HERE/kwin_launch.py" "$n" \
      "$E2E_WORK/kwin_wayland" --virtual --xwayland --no-lockscreen --no-global-shortcuts \
      --width "${E2E_SCREEN%x*}" --height "${E2E_SCREEN#*x}"
  fi
  export DISPLAY=":$n"
  e2e_wait 30 _wl_x_up || { echo "no XWayland on :$n" >&2; return 1; }
  export WAYLAND_DISPLAY=wayland-0
  [ -S "$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY" ] || { echo "no Wayland socket" >&2; return 1; }
}

wl_start_input() {
  local line
  if [ "$comp" = mutter ]; then
    coproc WL_INPUT { exec "$PY" "$WL_HERE/mutter_remote.py" 2>"$E2E_WORK/input.log"; }
  else
    local proto=/usr/share/plasma-wayland-protocols/fake-input.xml
    wayland-scanner client-header "$proto" "$E2E_WORK/fake-input-client-protocol.h" &&
      wayland-scanner private-code "$proto" "$E2E_WORK/fake-input-protocol.c" &&
      gcc -O1 -I"$E2E_WORK" -o "$E2E_WORK/fake_input" "$WL_HERE/fake_input.c" \
        "$E2E_WORK/fake-input-protocol.c" -lwayland-client || return 1
    coproc WL_INPUT { exec "$E2E_WORK/fake_input" 2>"$E2E_WORK/input.log"; }
  fi
  E2E_PIDS+=("$WL_INPUT_PID")
  read -r -t 30 -u "${WL_INPUT[0]}" line || line="no answer"
  case "$line" in ready*) return 0 ;; esac
  echo "the input helper did not start: $line" >&2
  return 1
}

# wl_input COMMAND...: one command to the input helper, waiting for its answer.
wl_input() {
  local reply
  echo "$*" >&"${WL_INPUT[1]}" || { echo "the input helper is gone" >&2; return 1; }
  read -r -t 30 -u "${WL_INPUT[0]}" reply || reply="no answer"
  [ "$reply" = ok ] && return 0
  echo "input $*: $reply" >&2
  return 1
}

# Key names as the scenarios give them (X keysym names), as evdev key codes.
declare -A WL_KEYS=([Up]=103 [Down]=108 [Left]=105 [Right]=106 [Return]=28 [Escape]=1
  [space]=57 [Tab]=15)

# The scenarios speak xdotool's words for the user's input; here they go through the compositor
# as a user's pointer and keyboard would (XTEST inside XWayland bypasses the compositor, which
# then never moves a window). Queries go to the real xdotool.
xdotool() {
  case "${1:-}" in mousemove | mousedown | mouseup | click | key) ;; *) command xdotool "$@"; return ;; esac
  local delay code k
  while [ $# -gt 0 ]; do
    case "$1" in
      mousemove)
        wl_input move "$2" "$3" || return 1
        sleep 0.05
        shift 3
        ;;
      mousedown) wl_input button "$2" 1 || return 1; shift 2 ;;
      mouseup) wl_input button "$2" 0 || return 1; shift 2 ;;
      click)
        wl_input button "$2" 1 && sleep 0.03 && wl_input button "$2" 0 || return 1
        shift 2
        ;;
      key)
        shift
        delay=12
        if [ "${1:-}" = --delay ]; then delay=$2; shift 2; fi
        for k in "$@"; do
          code=${WL_KEYS[$k]:-}
          [ -n "$code" ] || { echo "no key code for $k" >&2; return 1; }
          wl_input key "$code" 1 && sleep 0.03 && wl_input key "$code" 0 || return 1
          sleep "$(awk -v d="$delay" 'BEGIN { print d / 1000 }')"
        done
        return 0
        ;;
      *) echo "xdotool $1: not through the compositor" >&2; return 1 ;;
    esac
  done
}

# The screen as the compositor shows it (inside XWayland, `import -window root` sees nothing
# of what the compositor draws). The pointer waits aside, since KWin paints it into the picture.
e2e_screenshot() {
  local since
  wl_input move $PARK_X $PARK_Y
  sleep 0.4
  # KWin shows a newly mapped X window only about a second later.
  since=$((($(date +%s%N) - WL_APP_STARTED) / 1000000))
  [ "$since" -ge 1500 ] || sleep "$(awk -v ms="$since" 'BEGIN { print (1500 - ms) / 1000 }')"
  if [ "$comp" = mutter ]; then
    wl_input shot "$1"
  else
    "$PY" "$WL_HERE/kwin_shot.py" "$1" 2>>"$E2E_WORK/shot.log"
  fi
}

# --- the program

APP_PID=
APP_RUNS=0
WL_APP_STARTED=0
app_start() {
  WL_APP_STARTED=$(date +%s%N)
  # As from the desktop's menu: a Wayland session with XWayland; the program picks X11 itself.
  e2e_spawn "$E2E_WORK/velmora.$((++APP_RUNS)).log" env -u QT_QPA_PLATFORM \
    XDG_SESSION_TYPE=wayland "$E2E_WORK/app/velmora"
  APP_PID=$E2E_LAST_PID
}
app_running() { e2e_alive "$APP_PID"; }
app_stop() { e2e_stop "$APP_PID"; }

# On a loaded machine the popup shows later than the shared scenarios wait: the keys wait for
# one more of the program's windows to be mapped.
_wl_shown_windows() { command xdotool search --onlyvisible --pid "$APP_PID" 2>/dev/null | wc -l; }
_wl_popup_shown() { [ "$(_wl_shown_windows)" -gt "$WL_SHOWN_BEFORE" ]; }
sc_menu() {
  local dx=$1 dy=$2
  shift 2
  WL_SHOWN_BEFORE=$(_wl_shown_windows)
  sc_click 3 "$dx" "$dy"
  e2e_wait 10 _wl_popup_shown || echo "no popup menu seen after the right click" >&2
  sleep 0.5
  xdotool key --delay "$E2E_KEY_DELAY" "$@"
}

# --- checks of what the compositor shows

# wl_outside_shape_mismatch FILE X Y W H MARGIN R G B: how many pixels of the window's
# rectangle (grown by MARGIN on each side) that lie outside its bounding shape are not the
# colour R G B (within 12 per channel); the shape comes from the X server.
wl_outside_shape_mismatch() {
  local file=$1 x=$2 y=$3 w=$4 h=$5 m=$6
  e2e_pixels "$file" $((x - m)) $((y - m)) $((w + 2 * m)) $((h + 2 * m)) |
    awk -v rects="$(e2e_shape "$WIN" | tr '\n' ' ')" -v cols=$((w + 2 * m)) -v m="$m" \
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

# weston's event demo, a plain Wayland client with a red square in the middle, wherever the
# compositor puts it; then a left drag brings the program's window over the square.
wl_demo_behind() {
  local name=wayland_window_behind rx ry rw rh x y w h i tries=0
  e2e_spawn "$E2E_WORK/eventdemo.log" stdbuf -oL weston-eventdemo --no-border --log-button \
    --width 400 --height 400
  WL_RED=
  if ! e2e_wait 10 _wl_demo_shown; then e2e_fail $name "weston-eventdemo did not show"; return 1; fi
  read -r rx ry rw rh <<<"$WL_RED"
  # Each drag may fall short by the drag distance: two tries reach the middle of the square.
  while :; do
    read -r x y w h < <(e2e_geometry "$WIN")
    local dx=$((rx + (rw - w) / 2 - x)) dy=$((ry + (rh - h) / 2 - y))
    [ "${dx#-}" -le 8 ] && [ "${dy#-}" -le 8 ] && break
    [ $((tries += 1)) -le 2 ] || break
    xdotool mousemove $((x + 7)) $((y + 70)) mousedown 1
    sleep 0.2
    for i in $(seq 1 10); do
      xdotool mousemove $((x + 7 + dx * i / 10)) $((y + 70 + dy * i / 10))
      sleep 0.04
    done
    xdotool mouseup 1
    sleep 0.6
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

# wl_hole_click NAME HX HY [told]: a left click at a point of a hole over the Wayland window.
# XWayland hands a click that the compositor gave to an X window's surface to the X window below
# the point, never to a Wayland window: it lands on the X backdrop at the bottom. Any other
# outcome (the Wayland window gets it, or the click is lost, or the window under test takes it)
# fails, and so does a control click beside the window that the Wayland window does not see.
# With "told", reaching the Wayland window is reported and passes: mutter sometimes picks the
# Wayland window for a 24-bit probe with an input shape (now and then, same build).
wl_hole_click() {
  local name=$1 hx=$2 hy=$3 told=${4:-} rx ry _rw _rh demo back
  read -r rx ry _rw _rh <<<"$WL_RED_BOX"
  demo=$(wl_presses "$E2E_WORK/eventdemo.log")
  xdotool mousemove $((rx + 4)) $((ry + 4)) click 1
  sleep 0.5
  if [ "$(wl_presses "$E2E_WORK/eventdemo.log")" != $((demo + 1)) ]; then
    e2e_fail "$name" "a click on the Wayland window beside the window did not reach it"
    return
  fi
  demo=$((demo + 1))
  back=$(wl_presses "$E2E_WORK/backdrop.log")
  xdotool mousemove "$hx" "$hy" click 1
  sleep 0.5
  local got_demo=$(($(wl_presses "$E2E_WORK/eventdemo.log") - demo))
  local got_back=$(($(wl_presses "$E2E_WORK/backdrop.log") - back))
  if [ "$got_demo" = 0 ] && [ "$got_back" = 1 ]; then
    echo "KNOWN $name: the click in the hole went to the X window at the bottom, not to the" \
      "Wayland window behind (XWayland cannot hand it over)"
    e2e_pass "$name"
  elif [ "$got_demo" = 1 ] && [ "$got_back" = 0 ] && [ -n "$told" ]; then
    echo "INFO $name: the click in the hole went to the Wayland window behind"
    e2e_pass "$name"
  elif [ "$got_demo" = 1 ]; then
    e2e_fail "$name" "the Wayland window behind got the click: the README's limitation is gone"
  else
    e2e_fail "$name" "the click in the hole reached neither the X backdrop nor the Wayland window"
  fi
}

# The same over the Wayland window with a minimal shaped X client of ours (xcb, no toolkit), with
# a 24-bit or a 32-bit ARGB visual, each with and without an input shape. What its holes show and
# where its hole click goes are told, not judged (that is the compositor's doing); the click must
# still reach the X backdrop or the Wayland window, and never the probe itself.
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
  e2e_spawn "$log" "$E2E_WORK/xcb_probe" shaped "$depth" $((rx + (rw - 65) / 2)) \
    $((ry + (rh - 142) / 2)) ${input:+"$input"}
  pid=$E2E_LAST_PID
  WL_APP_STARTED=$(date +%s%N)
  WIN=
  e2e_wait 10 sh -c "grep -q '^window ' '$log'" && WIN=$(sed -n 's/^window //p' "$log")
  WL_PROBE_SHOT="$E2E_WORK/$tag.png"
  if [ -z "$WIN" ] || ! e2e_wait 10 _wl_probe_shown; then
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
  wl_hole_click "hole_click_to_wayland_window_$tag" $((x + 19)) $((y + 70)) told
  if [ "$(wl_presses "$log")" != "$own" ]; then
    e2e_fail "hole_click_to_wayland_window_${tag}_not_taken" "the probe took the click in its hole"
  fi
  e2e_stop "$pid"
}

e2e_build_shape_tool "$E2E_WORK" || { echo "FAIL setup: the shape reader did not build"; exit 1; }
gcc -O1 -o "$E2E_WORK/xcb_probe" "$WL_HERE/xcb_probe.c" -lxcb-shape -lxcb ||
  { echo "FAIL setup: the X probe did not build"; exit 1; }
if ! wl_start_compositor; then
  echo "FAIL setup: $comp did not start with XWayland"
  tail -n 20 "$E2E_WORK/compositor.log"
  exit 1
fi
if ! wl_start_input; then
  echo "FAIL setup: no input through $comp"
  tail -n 20 "$E2E_WORK/input.log"
  exit 1
fi
echo "e2e $comp: Wayland $XDG_RUNTIME_DIR/$WAYLAND_DISPLAY, XWayland $DISPLAY"
# XWayland repeats a key itself when the release comes late; a compositor slowed by software
# rendering on a small machine would turn one key of the scenarios into several.
command xset r off || echo "INFO setup: key repeat stays on"
e2e_spawn "$E2E_WORK/backdrop.log" "$E2E_WORK/xcb_probe" backdrop "$BACKDROP"
e2e_wait 10 sh -c "command xdotool search --onlyvisible --name '^velmora-backdrop\$' >/dev/null" ||
  { echo "FAIL setup: no backdrop window"; exit 1; }

sc_first_start
sc_choose_type3
wl_holes_clear holes_clear_after_menu
sc_click_through_hole
sc_left_drag_moves
wl_holes_clear holes_clear_after_drag
if wl_demo_behind; then
  wl_holes_show_wayland_window
  read -r x y _w _h < <(e2e_geometry "$WIN")
  wl_hole_click hole_click_to_wayland_window $((x + 19)) $((y + 70))
fi
sc_backdrop_effect
sc_about_dialog
sc_exit_writes_settings
sc_restart_restores
sc_exact_drags "exact_drags_$comp"
source "$E2E_HERE/compositor_scenarios.sh"
sc_input_shape "input_shape_$comp"
if [ -n "${WL_RED_BOX:-}" ]; then
  wl_probe_behind 24
  wl_probe_behind 24 input
  wl_probe_behind 32
  wl_probe_behind 32 input
fi
echo "e2e $comp: $E2E_PASSED passed, $E2E_FAILED failed"
[ "$E2E_FAILED" -eq 0 ]
