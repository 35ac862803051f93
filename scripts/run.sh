#!/usr/bin/env bash
# The run command: installs the Debian packages that are missing, builds the release preset
# and starts Velmora on the desktop. Without a display it runs Velmora on a virtual X server
# with a window manager for a few seconds, saves a screenshot and prints its path.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

# Only what running needs; the virtual screen only where there is no display.
lists=("$root/scripts/packages/build.txt" "$root/scripts/packages/qt.txt")
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  lists+=("$root/scripts/packages/screen.txt")
fi
"$root/scripts/deps.sh" "${lists[@]}"

build=${VELMORA_RUN_BUILD:-$root/build/release}  # another build folder, for trying it out
[ -f "$build/CMakeCache.txt" ] || cmake --preset release -B "$build" >/dev/null
cmake --build "$build" --target velmora -j "$(nproc)"
exe="$build/velmora"

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec "$exe"
fi

# No desktop here: show it on Xvfb and take a picture.
E2E_HERE="$root/tests/e2e"
source "$E2E_HERE/lib.sh"
work=$(mktemp -d /tmp/velmora-run.XXXXXX)
trap 'e2e_cleanup; rm -rf "$work"' EXIT
e2e_start_x "$work" || { echo "velmora: could not start Xvfb with openbox" >&2; exit 1; }
echo "velmora: no display; running on Xvfb $DISPLAY"
mkdir -m 700 "$work/runtime"
export XDG_RUNTIME_DIR="$work/runtime"
e2e_spawn "$work/velmora.log" "$exe"
velmora_pid=$E2E_LAST_PID
sleep 5
if ! kill -0 "$velmora_pid" 2>/dev/null; then
  echo "velmora: it ended early:" >&2
  cat "$work/velmora.log" >&2
  exit 1
fi
shot="$root/build/velmora-screenshot.png"
e2e_screenshot "$shot"
echo "velmora: screenshot after 5 s of snow: $shot"
