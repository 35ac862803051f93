#!/usr/bin/env bash
# The settings-file fuzzer: builds it with clang and runs it for a bounded time on a copy of the
# committed corpus, so that what it learns never lands in the source tree.
. "$(dirname "$0")/../lib.sh"
stage_begin 30-fuzz build dev

build="$VELMORA_ROOT/build/fuzz"
fuzzer="$build/tests/fuzz/velmora-fuzz-ini"
stage_build configure cmake --preset fuzz
stage_build build cmake --build "$build" --target velmora-fuzz-ini -j "$VELMORA_JOBS"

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
  stage_fail fuzz_ini "status $rc; $findings finding(s) kept in $work/artifacts"
else
  stage_pass fuzz_ini
fi
stage_end
