#!/usr/bin/env bash
# Builds everything and runs the test stages of scripts/stages/: unit and flow tests (10), the
# same under AddressSanitizer and UndefinedBehaviorSanitizer (20), the settings-file fuzzer
# (30), the Linux desktop end-to-end tests under Xvfb with openbox (40) and under the Wayland
# compositors mutter, KWin and sway (44), the Debian package (45), the Windows build under Wine
# (50) and stages again inside a Debian 13 root (60). Ends with one summary line.
# Usage: scripts/test.sh [STAGE...]   e.g. `scripts/test.sh 10-unit 40` (a name or its number);
# without one it runs every stage. Each stage installs its own package lists and has a time
# limit (VELMORA_STAGE_SECONDS sets one for all, to try it); one that runs over it is stopped
# and counts as failed.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root" || exit 1

export VELMORA_ROOT="$root"
export VELMORA_JOBS=${VELMORA_JOBS:-$(nproc)}
export VELMORA_RESULTS="$root/build/results"

# Minutes each stage may take on a 2-core machine, its builds included.
declare -A limit=([10-unit]=30 [20-sanitize]=30 [30-fuzz]=10 [40-e2e-linux]=20
  [44-e2e-wayland]=32 [45-package-linux]=15 [50-win32]=30 [60-debian13]=50)
default_limit=20

stages=()
if [ $# -eq 0 ]; then
  for f in "$root"/scripts/stages/*.sh; do stages+=("$(basename "$f" .sh)"); done
else
  for want in "$@"; do
    found=""
    for f in "$root"/scripts/stages/*.sh; do
      name=$(basename "$f" .sh)
      if [ "$name" = "$want" ] || [ "${name%%-*}" = "$want" ]; then found=$name; fi
    done
    [ -n "$found" ] || { echo "no stage $want in scripts/stages/" >&2; exit 2; }
    stages+=("$found")
  done
fi

rm -rf "$VELMORA_RESULTS"
mkdir -p "$VELMORA_RESULTS"
status=0
for name in "${stages[@]}"; do
  seconds=${VELMORA_STAGE_SECONDS:-$((${limit[$name]:-$default_limit} * 60))}
  echo "=== $name (time limit $((seconds / 60)) min $((seconds % 60)) s)"
  timeout -k 60 "$seconds" bash "$root/scripts/stages/$name.sh"
  rc=$?
  [ "$rc" -eq 0 ] && continue
  status=1
  p=0 f=0 s=0
  [ -s "$VELMORA_RESULTS/$name" ] && read -r p f s <"$VELMORA_RESULTS/$name"
  s=${s:-0}
  if [ "$rc" -eq 124 ] || [ "$rc" -eq 137 ]; then
    echo "=== $name FAILED: stopped after its time limit of $((seconds / 60)) min $((seconds % 60)) s"
    # The stage records what it counted, the time limit as one failure, when it can.
    [ "$f" -gt 0 ] || f=1
  else
    echo "=== $name FAILED"
    # A stage that died before counting any failure still counts as one.
    [ "$f" -gt 0 ] || f=1
  fi
  echo "$p $f $s" >"$VELMORA_RESULTS/$name"
done

passed=0
failed=0
skipped=0
for name in "${stages[@]}"; do
  [ -f "$VELMORA_RESULTS/$name" ] || continue
  read -r p q s <"$VELMORA_RESULTS/$name"
  s=${s:-0}
  echo "$name: $p passed, $q failed, $s skipped"
  passed=$((passed + p))
  failed=$((failed + q))
  skipped=$((skipped + s))
done
[ "$failed" -eq 0 ] || status=1
echo "summary: $passed passed, $failed failed, $skipped skipped"
exit $status
