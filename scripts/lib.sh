# Helpers for the test stages.

# record STAGE PASSED FAILED
record() { echo "$2 $3" > "$VELMORA_RESULTS/$1"; }

# ctest_stage STAGE BUILD_DIR: runs ctest there and records its counts.
ctest_stage() {
  local stage=$1 dir=$2 log
  log=$(mktemp)
  ctest --test-dir "$dir" --output-on-failure -j "$VELMORA_JOBS" 2>&1 | tee "$log"
  local rc=${PIPESTATUS[0]}
  local line total failed
  line=$(grep -E 'tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1)
  rm -f "$log"
  if [ -z "$line" ]; then
    record "$stage" 0 1
    return 1
  fi
  failed=$(echo "$line" | sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/')
  total=$(echo "$line" | sed -E 's/.* failed out of ([0-9]+).*/\1/')
  record "$stage" $((total - failed)) "$failed"
  return "$rc"
}
