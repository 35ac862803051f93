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
app_start() {
  e2e_spawn "$E2E_WORK/velmora.$((++APP_RUNS)).log" "$E2E_WORK/app/velmora"
  APP_PID=$E2E_LAST_PID
}
app_running() {
  local state
  state=$(ps -o stat= -p "$APP_PID" 2>/dev/null) || return 1
  [ -n "$state" ] && [ "${state#Z}" = "$state" ]
}
app_stop() { e2e_stop "$APP_PID"; }
APP_RUNS=0

if ! e2e_start_x "$E2E_WORK"; then
  echo "FAIL setup: no X server with a window manager"
  exit 1
fi
if ! e2e_build_shape_tool "$E2E_WORK"; then
  echo "FAIL setup: the shape reader did not build"
  exit 1
fi

e2e_run_scenarios
echo "e2e linux: $E2E_PASSED passed, $E2E_FAILED failed"
[ "$E2E_FAILED" -eq 0 ]
