#!/usr/bin/env bash
# The test harness's own counting and waiting, which every stage's verdict rests on: a tally
# that lost a FAIL line or a wait that gave up early would pass a broken build. Run by ctest.
set -u
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
bad=0
check() {  # check WHAT GOT WANT
  if [ "$2" != "$3" ]; then echo "FAIL $1: got [$2], want [$3]"; bad=1; else echo "ok   $1"; fi
}

# --- stage_tally and stage_ctest, each case in a fresh shell as a stage would be
# case: name | command's output lines (\n) | its exit status | passed failed skipped recorded
while IFS='|' read -r name lines status want; do
  got=$(VELMORA_RESULTS="$work/r" VELMORA_ROOT="$root" bash -c '
    . "$1/scripts/lib.sh"
    STAGE=99-try
    stage_tally run bash -c "printf \"$2\"; exit $3" >/dev/null
    stage_end >/dev/null' - "$root" "$lines" "$status"; cat "$work/r/99-try")
  check "tally: $name" "$got" "$want"
done <<'CASES'
passes only|PASS a\nPASS b\n|0|2 0 0
a failure counted|PASS a\nFAIL b: why\nPASS c\n|1|2 1 0
died without a verdict|PASS a\n|3|1 1 0
a verdict and a bad status|FAIL a: why\n|1|0 1 0
lines that only look like verdicts|INFO PASS a\n  FAIL b\nPASSED c\nSKIPPED d\n|0|0 0 0
skips neither pass nor fail|PASS a\nSKIP b: needs root\nSKIP c: no prefix\n|0|1 0 2
only skips|SKIP a: why\n|0|0 0 1
nothing at all|\n|0|0 0 0
CASES

# The stage's own line: the three counts in the shape CI reads.
got=$(VELMORA_RESULTS="$work/r" VELMORA_ROOT="$root" bash -c '
  . "$1/scripts/lib.sh"
  STAGE=99-try
  stage_pass a; stage_skip b "why"; stage_fail c "why"
  stage_end' - "$root" | tail -n 1)
check "stage_end: its line" "$got" "99-try: 1 passed, 1 failed, 1 skipped"

# case: name | ctest's output (\n, \t) | passed failed skipped recorded
while IFS='|' read -r name summary want; do
  mkdir -p "$work/ctest"
  got=$(VELMORA_RESULTS="$work/r" VELMORA_ROOT="$root" bash -c '
    . "$1/scripts/lib.sh"
    STAGE=99-try
    summary=$2
    ctest() { printf "%b\n" "$summary"; }
    stage_ctest "$3" >/dev/null
    stage_end >/dev/null' - "$root" "$summary" "$work/ctest"; cat "$work/r/99-try")
  check "ctest: $name" "$got" "$want"
done <<'CASES'
all passed|100% tests passed, 0 tests failed out of 237|237 0 0
some failed|98% tests passed, 4 tests failed out of 200|196 4 0
one test|0% tests passed, 1 test failed out of 1|0 1 0
no summary|Errors while running CTest|0 1 0
skips are not passes|100% tests passed, 0 tests failed out of 9\n\nThe following tests did not run:\n\t 4 - Owner.A (Skipped)\n\t254 - Owner.B (Skipped)|7 0 2
skips beside failures|97% tests passed, 1 test failed out of 30\nThe following tests did not run:\n\t12 - Owner.A (Skipped)\nThe following tests FAILED:\n\t 3 - Flow.C (Failed)|28 1 1
a failed test named like a skip|90% tests passed, 1 test failed out of 10\nThe following tests FAILED:\n\t 3 - Skipped.C (Failed)|9 1 0
CASES

# --- a stage stopped from outside counts the stop once, even when a second TERM comes while it
# records (timeout's and a clean-up's): here the second one is sent from inside the first's
# handling.
got=$(VELMORA_RESULTS="$work/r" VELMORA_ROOT="$root" bash -c '
  . "$1/scripts/lib.sh"
  stage_begin 99-try
  stage_pass before
  eval "first_$(declare -f stage_fail)"
  stage_fail() { first_stage_fail "$@"; kill -TERM $$; sleep 0.1; }
  kill -TERM $$
  sleep 1
  stage_pass never' - "$root" >/dev/null; cat "$work/r/99-try")
check "stopped twice: counted once" "$got" "1 1 0"

# --- wait_until
. "$root/tests/e2e/lib.sh"
n=0
count_to() { n=$((n + 1)); [ "$n" -ge "$1" ]; }
wait_until 5 count_to 3
check "wait_until: succeeds once the command does" "$? $n" "0 3"
n=0
wait_until 0.3 false
check "wait_until: fails when the time is up" "$?" "1"
n=0
wait_until 0 count_to 99
check "wait_until: runs the command once with no time" "$? $n" "1 1"
n=0
wait_until 1.5 count_to 4
check "wait_until: decimal seconds" "$? $n" "0 4"

# --- e2e_stop signals only this run's own children
sleep 30 &
child=$!
_e2e_ours "$child"
check "a child is ours" "$?" 0
_e2e_ours 1
check "init is not ours" "$?" 1
e2e_stop "$child"
kill -0 "$child" 2>/dev/null
check "a child is stopped" "$?" 1

exit "$bad"
