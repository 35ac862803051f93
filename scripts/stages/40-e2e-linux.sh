#!/usr/bin/env bash
# The Linux desktop end-to-end stage: the real `velmora` under Xvfb with openbox, driven with
# xdotool; then a quick check of the desktop integration (metainfo, desktop entry); the
# package has a stage of its own.
set -uo pipefail
root=${VELMORA_ROOT:-$(cd "$(dirname "$0")/../.." && pwd)}
export VELMORA_RESULTS=${VELMORA_RESULTS:-$root/build/results}
mkdir -p "$VELMORA_RESULTS"
source "$root/scripts/lib.sh"
jobs=${VELMORA_JOBS:-$(nproc)}
build=${VELMORA_E2E_BUILD:-$root/build/dev}  # another build folder for trying the stage alone

passed=0
failed=0
pass() { echo "PASS $1"; passed=$((passed + 1)); }
fail() { echo "FAIL $1: $2"; failed=$((failed + 1)); }

# The unit stage has built build/dev already; this only fills in what is missing.
if [ ! -f "$build/CMakeCache.txt" ]; then
  (cd "$root" && cmake --preset dev >/dev/null) || { record 40-e2e-linux 0 1; exit 1; }
fi
if ! cmake --build "$build" --target velmora -j "$jobs" >"$build/e2e-build.log" 2>&1; then
  tail -n 30 "$build/e2e-build.log"
  fail build "velmora did not build"
  record 40-e2e-linux "$passed" "$failed"
  exit 1
fi

log=$(mktemp)
bash "$root/tests/e2e/linux/run.sh" "$build/velmora" 2>&1 | tee "$log"
passed=$((passed + $(grep -c '^PASS ' "$log")))
failed=$((failed + $(grep -c '^FAIL ' "$log")))
rm -f "$log"

# Desktop integration: what software centres and menus read.
linux="$root/packaging/linux"
if out=$(appstreamcli validate --no-net "$linux"/*.metainfo.xml 2>&1); then
  pass metainfo_valid
else
  fail metainfo_valid "$(echo "$out" | head -n 5 | tr '\n' ' ')"
fi
if out=$(desktop-file-validate "$linux"/*.desktop 2>&1) && [ -z "$out" ]; then
  pass desktop_entry_valid
else
  fail desktop_entry_valid "$(echo "$out" | head -n 5 | tr '\n' ' ')"
fi

echo "40-e2e-linux: $passed passed, $failed failed"
record 40-e2e-linux "$passed" "$failed"
[ "$failed" -eq 0 ]
