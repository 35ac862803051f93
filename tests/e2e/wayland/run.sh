#!/usr/bin/env bash
# Runs the desktop scenarios against the Linux build under a Wayland compositor, as on GNOME or
# KDE Plasma: the program on the compositor's XWayland, the user's pointer and keys through the
# compositor's own input path, screenshots taken by the compositor. Everything runs in its own
# D-Bus session and XDG_RUNTIME_DIR; XWayland takes a free display from :131 to :139.
# Runs the shared scenarios and the Wayland ones (wayland/scenarios.sh).
# Usage: run.sh mutter|kwin PATH/TO/velmora PATH/TO/E2E-TOOLS
# (exit status 1 when a scenario failed; E2E_ONLY="sc_NAME..." runs only those scenarios)
set -uo pipefail
E2E_HERE=$(cd "$(dirname "$0")/.." && pwd)
WL_HERE="$E2E_HERE/wayland"
usage="usage: run.sh mutter|kwin PATH/TO/velmora PATH/TO/E2E-TOOLS"
comp=${1:?$usage}
exe=${2:?$usage}
E2E_TOOLS=${3:?$usage}
case "$comp" in mutter | kwin) ;; *) echo "FAIL setup: unknown compositor $comp"; exit 1 ;; esac
[ -x "$exe" ] || { echo "FAIL setup: $exe is not an executable"; exit 1; }

# The compositor's D-Bus services (and PipeWire's) live on a bus of their own.
if [ -z "${WL_SESSION_BUS:-}" ]; then
  WL_SESSION_BUS=1 exec dbus-run-session -- bash "$0" "$@"
fi

source "$E2E_HERE/lib.sh"
source "$E2E_HERE/scenarios.sh"
source "$WL_HERE/scenarios.sh"
source "$E2E_HERE/compositor_scenarios.sh"
PY=/usr/bin/python3  # Debian's, which has the GObject bindings
export PYTHONDONTWRITEBYTECODE=1  # nothing written into the source tree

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
APP_EXE="$E2E_WORK/app/velmora"
cp "$exe" "$APP_EXE"
# As from the desktop's menu: a Wayland session with XWayland; the program picks X11 itself.
APP_LAUNCHER=(env -u QT_QPA_PLATFORM XDG_SESSION_TYPE=wayland)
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
    e2e_tool velmora-mutter-display.so >/dev/null || return 1
    # ScreenCast hands its frames over through PipeWire, which needs its session manager.
    e2e_spawn "$E2E_WORK/pipewire.log" pipewire
    e2e_spawn "$E2E_WORK/wireplumber.log" wireplumber
    XWAYLAND_DISPLAY_NUMBER=$n LD_PRELOAD="$E2E_TOOLS/velmora-mutter-display.so" \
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
  wait_until 30 _wl_x_up || { echo "no XWayland on :$n" >&2; return 1; }
  export WAYLAND_DISPLAY=wayland-0
  [ -S "$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY" ] || { echo "no Wayland socket" >&2; return 1; }
}

wl_start_input() {
  local line
  if [ "$comp" = mutter ]; then
    coproc WL_INPUT { exec "$PY" "$WL_HERE/mutter_remote.py" 2>"$E2E_WORK/input.log"; }
  else
    local tool
    tool=$(e2e_tool velmora-fake-input) || return 1
    coproc WL_INPUT { exec "$tool" 2>"$E2E_WORK/input.log"; }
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

WL_APP_STARTED=0
app_start() {
  WL_APP_STARTED=$(date +%s%N)
  e2e_app_start
}

for tool in velmora-shape-rects velmora-xcb-probe; do
  e2e_tool $tool >/dev/null || { echo "FAIL setup: no helper program $tool"; exit 1; }
done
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
e2e_spawn "$E2E_WORK/backdrop.log" "$E2E_TOOLS/velmora-xcb-probe" backdrop "$BACKDROP"
wait_until 10 sh -c "command xdotool search --onlyvisible --name '^velmora-backdrop\$' >/dev/null" ||
  { echo "FAIL setup: no backdrop window"; exit 1; }

e2e_run e2e_run_scenarios compositor_xwayland_scenarios wayland_run_scenarios
e2e_summary "$comp"
