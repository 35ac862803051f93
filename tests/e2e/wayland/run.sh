#!/usr/bin/env bash
# Runs the desktop scenarios against the Linux build under a Wayland compositor, as on GNOME, KDE
# Plasma or sway: under mutter the program on the compositor's XWayland, under KWin and sway its
# native layer-shell window; the user's pointer and keys through the compositor's own input
# path, screenshots taken by the compositor. Everything runs in its own D-Bus session and
# XDG_RUNTIME_DIR; XWayland takes a free display from :131 to :139 (sway runs without one).
# Runs the shared scenarios and the Wayland ones (wayland/scenarios.sh; wayland/native.sh for
# the native window). WL_MEASURE=SECONDS measures instead (bench/process_wayland.sh).
# Usage: run.sh mutter|kwin|sway PATH/TO/velmora PATH/TO/E2E-TOOLS
# (exit status 1 when a scenario failed; E2E_ONLY="sc_NAME..." runs only those scenarios)
set -uo pipefail
E2E_HERE=$(cd "$(dirname "$0")/.." && pwd)
WL_HERE="$E2E_HERE/wayland"
usage="usage: run.sh mutter|kwin|sway PATH/TO/velmora PATH/TO/E2E-TOOLS"
comp=${1:?$usage}
exe=${2:?$usage}
E2E_TOOLS=${3:?$usage}
case "$comp" in mutter | kwin | sway) ;; *) echo "FAIL setup: unknown compositor $comp"; exit 1 ;; esac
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

# _wl_descends PID ANCESTOR: PID is ANCESTOR or one of its descendants.
_wl_descends() {
  local pid=$1 stat
  while [ -n "$pid" ] && [ "$pid" -gt 1 ]; do
    [ "$pid" = "$2" ] && return 0
    stat=$(cat "/proc/$pid/stat" 2>/dev/null) || return 1
    read -r _ pid _ <<<"${stat##*) }"
  done
  return 1
}

# _wl_own_display: DISPLAY set to the lowest display whose lock file names the compositor (or a
# process of its own): the number asked for may have been taken by another run at the same
# moment, and then the compositor takes the next free one (mutter, kwin_launch.py).
_wl_own_display() {
  local lock n pid
  for lock in /tmp/.X1[3-9][0-9]-lock; do
    pid=$(tr -d ' \n' <"$lock" 2>/dev/null) || continue
    n=${lock#/tmp/.X}
    if _wl_descends "$pid" "$WL_COMP_PID"; then
      export DISPLAY=":${n%-lock}"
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
_wl_x_up() { _wl_own_display && _wl_xauth && timeout 10 xdpyinfo >/dev/null 2>&1; }

# sway refuses to run as root: it runs as nobody, in a runtime folder of its own that our clients
# (root) reach too, on the headless backend with software rendering and no input devices.
wl_start_sway() {
  chmod 711 "$E2E_WORK"
  chown 65534:65534 "$XDG_RUNTIME_DIR"
  # The measurement compares with the XWayland path, which the scenarios do without.
  local xwayland=disable
  [ -n "${WL_MEASURE:-}" ] && xwayland=force
  printf '%s\n' "output HEADLESS-1 resolution $E2E_SCREEN position 0 0 bg #$BACKDROP solid_color" \
    "xwayland $xwayland" 'default_border none' 'focus_follows_mouse no' >"$E2E_WORK/sway.conf"
  # Its XWayland lets in only sway's user; our clients run as root.
  [ $xwayland = force ] && echo 'exec xhost +si:localuser:root' >>"$E2E_WORK/sway.conf"
  chmod 644 "$E2E_WORK/sway.conf"
  HOME="$XDG_RUNTIME_DIR" WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
    e2e_spawn "$E2E_WORK/compositor.log" setpriv --reuid=65534 --regid=65534 --clear-groups \
    sway -c "$E2E_WORK/sway.conf"
  wait_until 30 _wl_sway_socket || { echo "no Wayland socket from sway" >&2; return 1; }
  WAYLAND_DISPLAY=$(find "$XDG_RUNTIME_DIR" -maxdepth 1 -type s -name 'wayland-*' | head -n 1)
  export WAYLAND_DISPLAY=${WAYLAND_DISPLAY##*/}
  if [ "$xwayland" = force ]; then
    WL_SWAY_PID=$E2E_LAST_PID
    wait_until 30 _wl_sway_x || { echo "no XWayland from sway" >&2; return 1; }
  fi
}
_wl_sway_socket() { [ -n "$(find "$XDG_RUNTIME_DIR" -maxdepth 1 -type s -name 'wayland-*')" ]; }
# wlroots takes a free display number and writes sway's pid into its lock (sway is the spawned
# process or its child, as the shell forks).
_wl_sway_x() {
  local lock pid
  for lock in /tmp/.X*-lock; do
    pid=$(tr -cd '0-9' <"$lock" 2>/dev/null)
    [ -n "$pid" ] || continue
    [ "$pid" = "$WL_SWAY_PID" ] || [ "$(ps -o ppid= -p "$pid" | tr -d ' ')" = "$WL_SWAY_PID" ] ||
      continue
    lock=${lock#/tmp/.X}
    export DISPLAY=":${lock%-lock}"
    xdpyinfo >/dev/null 2>&1
    return
  done
  return 1
}

wl_start_compositor() {
  local n
  if [ "$comp" = sway ]; then
    wl_start_sway
    return
  fi
  n=$(wl_free_display) || { echo "no free X display number from :131 to :139" >&2; return 1; }
  if [ "$comp" = mutter ]; then
    e2e_tool velmora-mutter-display.so >/dev/null || return 1
    # Some of what the scenarios expect differs by version (wayland/scenarios.sh).
    WL_MUTTER=$(timeout 10 mutter --version 2>/dev/null | head -n 1)
    case "$WL_MUTTER" in "mutter "[0-9]*) ;; *) echo "no version from mutter: [$WL_MUTTER]" >&2; return 1 ;; esac
    # ScreenCast hands its frames over through PipeWire, which needs its session manager.
    e2e_spawn "$E2E_WORK/pipewire.log" pipewire
    e2e_spawn "$E2E_WORK/wireplumber.log" wireplumber
    XWAYLAND_DISPLAY_NUMBER=$n LD_PRELOAD="$E2E_TOOLS/velmora-mutter-display.so" \
      e2e_spawn "$E2E_WORK/compositor.log" \
      mutter --wayland --headless --virtual-monitor "$E2E_SCREEN"
    WL_COMP_PID=$E2E_LAST_PID
    wait_until 30 _wl_x_up || { echo "no XWayland of mutter's" >&2; return 1; }
  else
    # The packaged binary carries a file capability that a container cannot grant: a plain
    # copy runs, and these variables let it and its screenshots go without the portal checks.
    cp /usr/bin/kwin_wayland "$E2E_WORK/kwin_wayland"
    # KWin offers its screenshots (ScreenShot2) only when it composites with OpenGL, which
    # KWin 6 does only on a GPU's render node (KWin 5 also in software). Without one, KWin runs
    # on its windowed backend inside an Xvfb of the run's own, whose pixels are the screen as
    # KWin shows it.
    local kwin major
    kwin=$(timeout 10 "$E2E_WORK/kwin_wayland" --version 2>/dev/null | head -n 1)
    major=$(echo "$kwin" | sed -n 's/^kwin \([0-9]*\)\..*/\1/p')
    [ -n "$major" ] || { echo "no version from kwin_wayland: [$kwin]" >&2; return 1; }
    if [ "$major" -ge 6 ] && ! compgen -G '/dev/dri/renderD*' >/dev/null; then
      echo "INFO setup: $kwin without a GPU has no OpenGL and no screenshots: it runs inside Xvfb"
      e2e_start_xvfb "$E2E_WORK" || { echo "no Xvfb for KWin" >&2; return 1; }
      WL_KWIN_HOST=$DISPLAY
      wl_start_kwin "$n" --x11-display "$WL_KWIN_HOST" || return 1
    else
      wl_start_kwin "$n" --virtual || return 1
      wait_until 15 _wl_kwin_shots || { echo "$kwin offers no ScreenShot2 service" >&2; return 1; }
    fi
  fi
  export WAYLAND_DISPLAY=wayland-0
  [ -S "$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY" ] || { echo "no Wayland socket" >&2; return 1; }
}

# wl_start_kwin N BACKEND...: KWin with its XWayland from display N on, DISPLAY that XWayland.
wl_start_kwin() {
  local n=$1
  shift
  KWIN_WAYLAND_NO_PERMISSION_CHECKS=1 KWIN_SCREENSHOT_NO_PERMISSION_CHECKS=1 \
    e2e_spawn "$E2E_WORK/compositor.log" "$PY" "$WL_HERE/kwin_launch.py" "$n" \
    "$E2E_WORK/kwin_wayland" "$@" --xwayland --no-lockscreen --no-global-shortcuts \
    --width "${E2E_SCREEN%x*}" --height "${E2E_SCREEN#*x}"
  WL_COMP_PID=$E2E_LAST_PID
  wait_until 30 _wl_x_up || { echo "no XWayland of KWin's" >&2; return 1; }
}
_wl_kwin_shots() { timeout -k 5 30 "$PY" "$WL_HERE/kwin_shot.py" --offered; }

wl_start_input() {
  local line helper to from
  if [ "$comp" = mutter ]; then
    helper=("$PY" "$WL_HERE/mutter_remote.py")
  elif [ "$comp" = sway ]; then
    helper=("$(e2e_tool velmora-wlr-input)" "$E2E_SCREEN") || return 1
  else
    helper=("$(e2e_tool velmora-fake-input)") || return 1
  fi
  # Through named pipes rather than a coprocess, whose descriptors subshells do not get (the
  # native scenarios take pictures, and so move the pointer aside, from inside $(...)).
  mkfifo "$E2E_WORK/input.in" "$E2E_WORK/input.out" || return 1
  "${helper[@]}" <"$E2E_WORK/input.in" >"$E2E_WORK/input.out" 2>"$E2E_WORK/input.log" &
  E2E_PIDS+=("$!")
  exec {to}>"$E2E_WORK/input.in" {from}<"$E2E_WORK/input.out"
  WL_INPUT=("$from" "$to")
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
  elif [ "$comp" = sway ]; then
    timeout -k 5 30 grim "$1" 2>>"$E2E_WORK/shot.log"
  elif [ -n "${WL_KWIN_HOST:-}" ]; then
    DISPLAY=$WL_KWIN_HOST timeout -k 5 30 import -window root "$1" 2>>"$E2E_WORK/shot.log"
  else
    timeout -k 5 40 "$PY" "$WL_HERE/kwin_shot.py" "$1" 2>>"$E2E_WORK/shot.log"
  fi
}

# --- the program

WL_APP_STARTED=0
app_start() {
  WL_APP_STARTED=$(date +%s%N)
  e2e_app_start
}

if [ "$comp" != sway ]; then
  for tool in velmora-shape-rects velmora-xcb-probe; do
    e2e_tool $tool >/dev/null || { echo "FAIL setup: no helper program $tool"; exit 1; }
  done
fi
if ! wl_start_compositor; then
  echo "FAIL setup: $comp did not start"
  tail -n 20 "$E2E_WORK/compositor.log"
  exit 1
fi
if ! wl_start_input; then
  echo "FAIL setup: no input through $comp"
  tail -n 20 "$E2E_WORK/input.log"
  exit 1
fi
echo "e2e $comp: Wayland $XDG_RUNTIME_DIR/$WAYLAND_DISPLAY, XWayland ${DISPLAY:-none}"
if [ "$comp" != sway ]; then
  # XWayland repeats a key itself when the release comes late; a compositor slowed by software
  # rendering on a small machine would turn one key of the scenarios into several.
  command xset r off || echo "INFO setup: key repeat stays on"
  e2e_spawn "$E2E_WORK/backdrop.log" "$E2E_TOOLS/velmora-xcb-probe" backdrop "$BACKDROP"
  wait_until 10 sh -c "command xdotool search --onlyvisible --name '^velmora-backdrop\$' >/dev/null" ||
    { echo "FAIL setup: no backdrop window"; exit 1; }
fi

if [ -n "${WL_MEASURE:-}" ]; then
  source "$WL_HERE/side_by_side.sh"
  wl_side_by_side "$WL_MEASURE"
  exit
fi
if [ "$comp" = mutter ]; then
  e2e_run e2e_run_scenarios compositor_xwayland_scenarios wayland_run_scenarios
else
  # KWin and sway offer the layer shell: the program's own native window.
  source "$WL_HERE/native.sh"
  e2e_run wl_native_scenarios
fi
e2e_summary "$comp"
