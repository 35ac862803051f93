#!/usr/bin/env bash
# The settings-file fuzzer: builds it with clang and runs it for a bounded time on a copy of the
# committed corpus, so that what it learns never lands in the source tree.
set -uo pipefail
. "$VELMORA_ROOT/scripts/lib.sh"
cd "$VELMORA_ROOT" || exit 1

stage=30-fuzz
build="$VELMORA_ROOT/build/fuzz"
fuzzer="$build/tests/fuzz/velmora-fuzz-ini"

log=$(mktemp)
if ! cmake --preset fuzz >"$log" 2>&1; then
  cat "$log"
  rm -f "$log"
  record "$stage" 0 1
  exit 1
fi
rm -f "$log"
if ! cmake --build "$build" --target velmora-fuzz-ini -j "$VELMORA_JOBS"; then
  record "$stage" 0 1
  exit 1
fi

work="$build/run-ini"
rm -rf "$work"
mkdir -p "$work/corpus" "$work/artifacts"
cp "$VELMORA_ROOT"/tests/fuzz/corpus/ini/* "$work/corpus/"

"$fuzzer" -max_total_time=30 -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
  -print_final_stats=1 -artifact_prefix="$work/artifacts/" "$work/corpus" 2>"$work/fuzz.log"
rc=$?
grep -E '^(Done|stat::)' "$work/fuzz.log"
findings=$(find "$work/artifacts" -type f | wc -l)
if [ "$rc" -ne 0 ] || [ "$findings" -ne 0 ]; then
  tail -n 60 "$work/fuzz.log"
  echo "fuzzer finding(s) kept in $work/artifacts"
  record "$stage" 0 1
  exit 1
fi
record "$stage" 1 0
