#!/usr/bin/env bash
# The Linux build under Wayland compositors: GNOME's mutter through XWayland, KDE's KWin and sway
# on the native layer-shell window, each headless in its own D-Bus session, driven through the
# compositor's own input and seen through its own screenshots.
set -uo pipefail
root=${VELMORA_ROOT:-$(cd "$(dirname "$0")/../.." && pwd)}
export VELMORA_RESULTS=${VELMORA_RESULTS:-$root/build/results}
mkdir -p "$VELMORA_RESULTS"
source "$root/scripts/lib.sh"
jobs=${VELMORA_JOBS:-$(nproc)}
build=${VELMORA_E2E_BUILD:-$root/build/dev}
stage=44-e2e-wayland

if [ ! -f "$build/CMakeCache.txt" ]; then
  (cd "$root" && cmake --preset dev >/dev/null) || { record $stage 0 1; exit 1; }
fi
if ! cmake --build "$build" --target velmora -j "$jobs" >"$build/e2e-wayland-build.log" 2>&1; then
  tail -n 30 "$build/e2e-wayland-build.log"
  echo "FAIL build: velmora did not build"
  record $stage 0 1
  exit 1
fi

passed=0
failed=0
for comp in mutter kwin sway; do
  log=$(mktemp)
  # A run takes about half a minute; a hung compositor must not hold up the rest.
  timeout -k 10 300 bash "$root/tests/e2e/wayland/run.sh" "$comp" "$build/velmora" 2>&1 |
    grep -v 'Failed to set fd limit' | tee "$log"
  rc=${PIPESTATUS[0]}
  p=$(grep -c '^PASS ' "$log")
  f=$(grep -c '^FAIL ' "$log")
  # A run that died without a verdict counts as one failure.
  if [ "$rc" -ne 0 ] && [ "$f" -eq 0 ]; then
    echo "FAIL $comp: the run ended with status $rc"
    f=1
  fi
  passed=$((passed + p))
  failed=$((failed + f))
  rm -f "$log"
done

echo "$stage: $passed passed, $failed failed"
record $stage "$passed" "$failed"
[ "$failed" -eq 0 ]
