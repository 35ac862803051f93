#!/usr/bin/env bash
# Runs the desktop scenarios against the Windows build under Wine: a copy of `velmora.exe` in
# a temp folder (its settings file lies beside it), Xvfb with openbox, a persistent
# wineserver, xdotool for the user.
# Usage: run.sh PATH/TO/velmora.exe [WINEPREFIX] [PATH/TO/TESTS.exe...]
# (default prefix: beside the executable; the backend's test programs run first when given)
set -uo pipefail
E2E_HERE=$(cd "$(dirname "$0")/.." && pwd)
source "$E2E_HERE/lib.sh"
source "$E2E_HERE/scenarios.sh"
source "$E2E_HERE/wine/prefix.sh"
source "$E2E_HERE/wine/wine_scenarios.sh"

exe=${1:?usage: run.sh PATH/TO/velmora.exe [WINEPREFIX]}
[ -f "$exe" ] || { echo "FAIL setup: $exe does not exist"; exit 1; }
# Wine takes only an absolute prefix path.
WINEPREFIX=$(realpath -m "${2:-$(dirname "$exe")/wineprefix}")
export WINEPREFIX

E2E_WORK=$(mktemp -d /tmp/velmora-wine.XXXXXX)
finish() {
  wine_server_stop
  e2e_cleanup
  if [ "$E2E_FAILED" -gt 0 ]; then
    echo "e2e: logs and screenshots kept in $E2E_WORK"
  else
    rm -rf "$E2E_WORK"
  fi
}
trap finish EXIT
trap 'exit 130' INT TERM

mkdir -p "$E2E_WORK/app"
cp "$exe" "$E2E_WORK/app/velmora.exe"
# shellcheck disable=SC2034  # read by the shared scenarios
E2E_SETTINGS="$E2E_WORK/app/velmora.ini"

APP_PID=
APP_EXE="$E2E_WORK/app/velmora.exe"
APP_PREFIX=()
app_start() {
  e2e_spawn "$E2E_WORK/velmora.$((++APP_RUNS)).log" "${APP_PREFIX[@]}" wine "$APP_EXE"
  APP_PID=$E2E_LAST_PID
}
app_running() { e2e_alive "$APP_PID"; }
app_stop() { e2e_stop "$APP_PID"; }
APP_RUNS=0

e2e_setup "$E2E_WORK" || exit 1
if ! wine_prefix_ready "$E2E_WORK"; then
  echo "FAIL setup: the Wine prefix could not be made (see $E2E_WORK/wineboot.log)"
  exit 1
fi
wine_server_start "$E2E_WORK"
# A run that was cut short may have left the prefix at another scale.
_wsc_set_desktop LogPixels REG_DWORD 96

# The backend's own tests print their PASS and FAIL lines like the scenarios.
for tests_exe in "${@:3}"; do
  tests_log="$E2E_WORK/$(basename "$tests_exe" .exe).log"
  wine "$tests_exe" 2>&1 | tr -d '\r' | tee "$tests_log"
  rc=${PIPESTATUS[0]}
  E2E_PASSED=$((E2E_PASSED + $(grep -c '^PASS ' "$tests_log")))
  E2E_FAILED=$((E2E_FAILED + $(grep -c '^FAIL ' "$tests_log")))
  if [ "$rc" -ne 0 ] && ! grep -q '^FAIL ' "$tests_log"; then
    e2e_fail "$(basename "$tests_exe" .exe)" "exited with status $rc"
  fi
done

e2e_run_scenarios
wine_run_scenarios
source "$E2E_HERE/settings_scenarios.sh"
source "$E2E_HERE/wine/settings.sh"
wine_settings_scenarios
SS_KILL_CALLS="openat|write|pwrite64|fsync|fdatasync|close|ftruncate|fallocate|flock|rename|unlink"
SS_STATE_FOLDER="$(winepath -u "$(wine cmd /c 'echo %LOCALAPPDATA%' 2>/dev/null | tr -d '\r')")/Velmora" SS_LINE_END=crlf
source "$E2E_HERE/store_scenarios.sh" && store_scenarios
echo "e2e wine: $E2E_PASSED passed, $E2E_FAILED failed"
[ "$E2E_FAILED" -eq 0 ]
