# shellcheck shell=bash
# What every test stage shares: the preamble, its own package lists, the PASS/FAIL tally and
# the one way a stage's counts are recorded. A stage starts with
#   . "$(dirname "$0")/../lib.sh"
#   stage_begin NAME LIST...     (LIST: names under scripts/packages/, e.g. build dev qt)
# counts with stage_pass / stage_fail / stage_skip / stage_tally / stage_ctest, and ends with
#   stage_end                    (prints "NAME: P passed, F failed, S skipped", records, exit
#                                 status)
# A skipped check is neither passed nor failed: it is counted and printed on its own.
# It runs alone (`bash scripts/stages/10-unit.sh`) as well as from scripts/test.sh. A new stage
# is a file scripts/stages/NN-name.sh (the stages run in the order of their names) with its
# time limit in scripts/test.sh's table.

VELMORA_ROOT=${VELMORA_ROOT:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}
VELMORA_JOBS=${VELMORA_JOBS:-$(nproc)}
VELMORA_RESULTS=${VELMORA_RESULTS:-$VELMORA_ROOT/build/results}
export VELMORA_ROOT VELMORA_JOBS VELMORA_RESULTS

STAGE=
STAGE_PASSED=0
STAGE_FAILED=0
STAGE_SKIPPED=0

# record STAGE PASSED FAILED SKIPPED: the counts that scripts/test.sh adds up.
record() { mkdir -p "$VELMORA_RESULTS" && echo "$2 $3 $4" >"$VELMORA_RESULTS/$1"; }

stage_pass() { echo "PASS $1"; STAGE_PASSED=$((STAGE_PASSED + 1)); }
stage_fail() { echo "FAIL $1: $2"; STAGE_FAILED=$((STAGE_FAILED + 1)); }
stage_skip() { echo "SKIP $1: $2"; STAGE_SKIPPED=$((STAGE_SKIPPED + 1)); }

# host_suite: the code name of this machine's (or this root's) Debian release, e.g. bookworm.
host_suite() { (. /etc/os-release && echo "${VERSION_CODENAME:-}"); }

# package_list NAME SUITE: the package list NAME as it reads for release SUITE:
# scripts/packages/SUITE/NAME.txt where that release names something differently, else
# scripts/packages/NAME.txt.
package_list() {
  local own="$VELMORA_ROOT/scripts/packages/$2/$1.txt"
  if [ -f "$own" ]; then echo "$own"; else echo "$VELMORA_ROOT/scripts/packages/$1.txt"; fi
}

# stage_begin NAME LIST...: installs the stage's package lists (when missing) and goes to the
# source tree. A stage that cannot get its packages fails here.
stage_begin() {
  STAGE=$1
  shift
  set -uo pipefail
  # A time limit or ^C ends the stage with what it counted and through its EXIT trap, which
  # cleans up. A second TERM (timeout's and a clean-up's both) counts no second failure.
  trap 'trap "" TERM; stage_fail time_limit "stopped from outside"; stage_end' TERM
  trap 'exit 130' INT
  cd "$VELMORA_ROOT" || exit 1
  local lists=() list suite
  suite=$(host_suite)
  for list in "$@"; do lists+=("$(package_list "$list" "$suite")"); done
  if [ ${#lists[@]} -gt 0 ] && ! bash "$VELMORA_ROOT/scripts/deps.sh" "${lists[@]}"; then
    stage_fail packages "could not install $*"
    stage_end
  fi
}

# stage_end: prints and records the tally; exits 0 only when nothing failed.
stage_end() {
  echo "$STAGE: $STAGE_PASSED passed, $STAGE_FAILED failed, $STAGE_SKIPPED skipped"
  record "$STAGE" "$STAGE_PASSED" "$STAGE_FAILED" "$STAGE_SKIPPED"
  [ "$STAGE_FAILED" -eq 0 ]
  exit
}

# stage_tally NAME CMD...: runs CMD with its output shown and counts its "PASS ", "FAIL " and
# "SKIP " lines. A run that ends with a non-zero status and no FAIL line (it died, or its time limit
# ended it) counts as one failure, under NAME.
stage_tally() {
  local name=$1 log rc p f s
  shift
  log=$(mktemp)
  "$@" 2>&1 | tee "$log"
  rc=${PIPESTATUS[0]}
  p=$(grep -c '^PASS ' "$log")
  f=$(grep -c '^FAIL ' "$log")
  s=$(grep -c '^SKIP ' "$log")
  rm -f "$log"
  STAGE_PASSED=$((STAGE_PASSED + p))
  STAGE_FAILED=$((STAGE_FAILED + f))
  STAGE_SKIPPED=$((STAGE_SKIPPED + s))
  if [ "$rc" -ne 0 ] && [ "$f" -eq 0 ]; then
    stage_fail "$name" "ended with status $rc and no verdict"
  fi
  return "$rc"
}

# stage_ctest BUILD_DIR [CTEST_ARGUMENT...]: runs ctest there; each test counts as one check.
# ctest counts a skipped test (a GTEST_SKIP, a script's skip code) among the passed in its
# percentage line and names it under "did not run" with "(Skipped)": counted as skipped here.
stage_ctest() {
  local dir=$1 log rc line total failed skipped
  shift
  log=$(mktemp)
  ctest --test-dir "$dir" --output-on-failure -j "$VELMORA_JOBS" "$@" 2>&1 | tee "$log"
  rc=${PIPESTATUS[0]}
  line=$(grep -E 'tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1)
  skipped=$(grep -cE '^[[:space:]]*[0-9]+ - .* \(Skipped\)$' "$log")
  rm -f "$log"
  if [ -z "$line" ]; then
    stage_fail ctest "no test summary from ctest in $dir (status $rc)"
    return 1
  fi
  failed=$(echo "$line" | sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/')
  total=$(echo "$line" | sed -E 's/.* failed out of ([0-9]+).*/\1/')
  STAGE_PASSED=$((STAGE_PASSED + total - failed - skipped))
  STAGE_FAILED=$((STAGE_FAILED + failed))
  STAGE_SKIPPED=$((STAGE_SKIPPED + skipped))
  return "$rc"
}

# stage_build CHECK CMD...: a build step; on failure its log's end is shown, CHECK counts as
# one failure and the stage ends.
stage_build() {
  local check=$1 log
  shift
  log=$(mktemp)
  if ! "$@" >"$log" 2>&1; then
    tail -n 40 "$log"
    rm -f "$log"
    stage_fail "$check" "$* failed"
    stage_end
  fi
  rm -f "$log"
}

# stage_dev_build TARGET...: the desktop build (build/dev, or VELMORA_E2E_BUILD for trying a
# stage on another build folder) with TARGET built. It is configured again each time, so that
# it finds what this stage's packages installed after an earlier stage configured it (the
# Wayland helpers).
stage_dev_build() {
  STAGE_BUILD=${VELMORA_E2E_BUILD:-$VELMORA_ROOT/build/dev}
  stage_build configure cmake --preset dev -B "$STAGE_BUILD"
  stage_build build cmake --build "$STAGE_BUILD" --target "$@" -j "$VELMORA_JOBS"
}
