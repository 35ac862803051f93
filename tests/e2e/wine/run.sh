#!/usr/bin/env bash
# The Windows desktop under Wine: a copy of `velmora.exe` in a temp folder (its settings file
# lies beside it), Xvfb with openbox, a persistent wineserver, xdotool for the user; runs the
# backend's test programs when given, then the shared, the Wine and the settings scenarios.
# Usage: run.sh PATH/TO/velmora.exe PATH/TO/E2E-TOOLS [WINEPREFIX] [PATH/TO/TESTS.exe...]
# (default prefix: beside the executable; E2E_ONLY="sc_NAME..." runs only those scenarios)
set -uo pipefail
E2E_HERE=$(cd "$(dirname "$0")/.." && pwd)
source "$E2E_HERE/lib.sh"
source "$E2E_HERE/scenarios.sh"
source "$E2E_HERE/wine/prefix.sh"
# Some of what the scenarios expect differs by Wine's version (wine_scenarios.sh,
# placement_scenarios.sh).
# shellcheck disable=SC2034  # read by the scenarios
WINE_MAJOR=$(wine_major)
source "$E2E_HERE/wine/wine_scenarios.sh"
source "$E2E_HERE/settings_scenarios.sh"
source "$E2E_HERE/wine/settings.sh"
source "$E2E_HERE/placement_scenarios.sh"
source "$E2E_HERE/store_scenarios.sh"

usage="usage: run.sh PATH/TO/velmora.exe PATH/TO/E2E-TOOLS [WINEPREFIX] [TESTS.exe...]"
exe=${1:?$usage}
E2E_TOOLS=${2:?$usage}
[ -f "$exe" ] || { echo "FAIL setup: $exe does not exist"; exit 1; }
# The Windows helper programs are built beside the program.
WINE_TOOLS=$(cd "$(dirname "$exe")" && pwd)
# Wine takes only an absolute prefix path.
WINEPREFIX=$(realpath -m "${3:-$(dirname "$exe")/wineprefix}")
export WINEPREFIX

E2E_WORK=$(mktemp -d /tmp/velmora-wine.XXXXXX)
trap 'wine_server_stop; e2e_finish_work' EXIT
trap 'exit 130' INT TERM

mkdir -p "$E2E_WORK/app"
APP_EXE="$E2E_WORK/app/velmora.exe"
APP_LAUNCHER=(wine)
APP_CLASSNAME=velmora.exe
cp "$exe" "$APP_EXE"
# shellcheck disable=SC2034  # read by the shared scenarios
E2E_SETTINGS="$E2E_WORK/app/velmora.ini"

# Wine's popup menus: the unnamed windows of the class velmora.exe that are mapped.
app_popups() {
  local w
  for w in $(xwininfo -root -children 2>/dev/null |
    awk '/\(has no name\): \("velmora.exe"/ && $0 !~ / 1x1\+/ { print $1 }'); do
    xwininfo -id "$w" 2>/dev/null | grep -q 'Map State: IsViewable' && echo "$w"
  done
}

e2e_setup "$E2E_WORK" || exit 1
if ! wine_prefix_ready "$E2E_WORK"; then
  echo "FAIL setup: the Wine prefix could not be made (see $E2E_WORK/wineboot.log)"
  exit 1
fi
wine_server_start "$E2E_WORK"
# A run that was cut short may have left the prefix at another scale.
_wsc_set_desktop LogPixels REG_DWORD 96

# The backend's own tests print their PASS and FAIL lines like the scenarios.
for tests_exe in "${@:4}"; do
  tests_log="$E2E_WORK/$(basename "$tests_exe" .exe).log"
  wine "$tests_exe" 2>&1 | tr -d '\r' | tee "$tests_log"
  rc=${PIPESTATUS[0]}
  E2E_PASSED=$((E2E_PASSED + $(grep -c '^PASS ' "$tests_log")))
  E2E_FAILED=$((E2E_FAILED + $(grep -c '^FAIL ' "$tests_log")))
  if [ "$rc" -ne 0 ] && ! grep -q '^FAIL ' "$tests_log"; then
    e2e_fail "$(basename "$tests_exe" .exe)" "exited with status $rc"
  fi
done

SS_STATE_FOLDER="$(winepath -u "$(wine cmd /c 'echo %LOCALAPPDATA%' 2>/dev/null | tr -d '\r')")/Velmora"
SS_LINE_END=crlf
SS_KILL_CALLS=${SS_KILL_CALLS_ONLY:-"openat|write|pwrite64|fsync|fdatasync|close|ftruncate|fallocate|flock|rename|unlink"}
e2e_run e2e_run_scenarios wine_run_scenarios wine_settings_scenarios placement_wine_scenarios \
  store_scenarios
e2e_summary wine
