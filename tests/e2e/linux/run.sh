#!/usr/bin/env bash
# The Linux desktop: a fresh copy of `velmora` in a temp folder (its settings file lies beside
# it), Xvfb with openbox, xdotool for the user; runs the shared, the Linux and the settings
# scenarios.
# Usage: run.sh PATH/TO/velmora PATH/TO/E2E-TOOLS   (exit status 1 when a scenario failed;
# E2E_ONLY="sc_NAME..." runs only those scenarios)
set -uo pipefail
E2E_HERE=$(cd "$(dirname "$0")/.." && pwd)
source "$E2E_HERE/lib.sh"
source "$E2E_HERE/scenarios.sh"
source "$E2E_HERE/linux/scenarios.sh"
source "$E2E_HERE/settings_scenarios.sh"
source "$E2E_HERE/linux/settings.sh"
source "$E2E_HERE/compositor_scenarios.sh"
source "$E2E_HERE/placement_scenarios.sh"

exe=${1:?usage: run.sh PATH/TO/velmora PATH/TO/E2E-TOOLS}
E2E_TOOLS=${2:?usage: run.sh PATH/TO/velmora PATH/TO/E2E-TOOLS}
[ -x "$exe" ] || { echo "FAIL setup: $exe is not an executable"; exit 1; }

E2E_WORK=$(mktemp -d /tmp/velmora-e2e.XXXXXX)
trap e2e_finish_work EXIT
trap 'exit 130' INT TERM

mkdir -p "$E2E_WORK/app" "$E2E_WORK/runtime"
chmod 700 "$E2E_WORK/runtime"
APP_EXE="$E2E_WORK/app/velmora"
cp "$exe" "$APP_EXE"
E2E_SETTINGS="$E2E_WORK/app/velmora.ini"
export XDG_RUNTIME_DIR="$E2E_WORK/runtime" QT_QPA_PLATFORM=xcb
unset WAYLAND_DISPLAY

e2e_setup "$E2E_WORK" || exit 1

e2e_run e2e_run_scenarios linux_run_scenarios compositor_run_scenarios linux_settings_scenarios \
  placement_linux_scenarios
e2e_summary linux
