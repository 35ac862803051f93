#!/usr/bin/env bash
# Builds everything and runs every test: unit and flow tests, the same under AddressSanitizer
# and UndefinedBehaviorSanitizer, the settings-file fuzzer, the Linux desktop end-to-end tests
# and the Windows build under Wine. Ends with one summary line.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

export VELMORA_ROOT="$root"
export VELMORA_JOBS=${VELMORA_JOBS:-$(nproc)}
export VELMORA_RESULTS="$root/build/results"
rm -rf "$VELMORA_RESULTS"
mkdir -p "$VELMORA_RESULTS"

"$root/scripts/deps.sh" || exit 1

status=0
for stage in "$root"/scripts/stages/*.sh; do
  name=$(basename "$stage" .sh)
  echo "=== $name"
  if ! bash "$stage"; then
    echo "=== $name FAILED"
    status=1
    # A stage that died before counting anything still counts as one failure.
    [ -s "$VELMORA_RESULTS/$name" ] || echo "0 1" > "$VELMORA_RESULTS/$name"
  fi
done

passed=0
failed=0
for f in "$VELMORA_RESULTS"/*; do
  [ -f "$f" ] || continue
  read -r p q < "$f"
  passed=$((passed + p))
  failed=$((failed + q))
done
[ "$failed" -eq 0 ] || status=1
echo "summary: $passed passed, $failed failed"
exit $status
