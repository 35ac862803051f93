#!/usr/bin/env bash
# The test stages once more on Debian 13 (trixie): inside a trixie root that mmdebstrap makes
# from the archive this machine's apt uses (build/roots/trixie, made again only when it lacks a
# package that the inner stages' lists name, or the archive changes), with a build folder of its
# own (build/debian13), each inner stage counted as it counts itself.
# VELMORA_DEBIAN13_STAGES picks the inner stages (names or numbers, as scripts/test.sh takes
# them); by default the unit and flow tests, the same under the sanitizers, and the end-to-end
# stages of X11, the Wayland compositors and Wine. The package is built on Debian 13 by the
# package stage itself, in a clean root of its own.
# Needs root: the root is made with mmdebstrap --mode=root and entered with chroot.
. "$(dirname "$0")/../lib.sh"
stage_begin 60-debian13 roots

suite=trixie
rootdir="$VELMORA_ROOT/build/roots/$suite"
build="$VELMORA_ROOT/build/debian13"
read -r -a wanted <<<"${VELMORA_DEBIAN13_STAGES:-10 20 40 44 50}"

# The inner stages by name, and the package lists they ask for.
inner=()
lists=()
for want in "${wanted[@]}"; do
  found=""
  for f in "$VELMORA_ROOT"/scripts/stages/*.sh; do
    name=$(basename "$f" .sh)
    [ "$name" = "$STAGE" ] && continue
    if [ "$name" = "$want" ] || [ "${name%%-*}" = "$want" ]; then found=$name; fi
  done
  if [ -z "$found" ]; then
    stage_fail "$want" "no such stage to run on Debian 13"
    continue
  fi
  inner+=("$found")
  read -r -a asked < <(sed -n 's/^stage_begin [^ ]*//p' "$VELMORA_ROOT/scripts/stages/$found.sh" | head -n 1)
  lists+=("${asked[@]}")
done
[ ${#inner[@]} -gt 0 ] || stage_end
read -r -a lists < <(printf '%s\n' "${lists[@]}" | sort -u | paste -sd' ')

# count_inner: adds what each inner stage recorded, once they have run.
inside=""
count_inner() {
  local name p f k
  [ -n "$inside" ] || return 0
  for name in "${inner[@]}"; do
    if [ -s "$build/results/$name" ] && read -r p f k <"$build/results/$name"; then
      echo "$suite $name: $p passed, $f failed, ${k:-0} skipped"
      STAGE_PASSED=$((STAGE_PASSED + p))
      STAGE_FAILED=$((STAGE_FAILED + f))
      STAGE_SKIPPED=$((STAGE_SKIPPED + ${k:-0}))
    else
      stage_fail "$name" "no count from the stage inside the $suite root"
    fi
  done
}

# A time limit stops what runs at the time (the root's making or the stages inside it; those
# count what they had), then the stage ends with its tally.
inner_pid=""
finish_inner() {
  if [ -n "$inner_pid" ]; then
    kill -TERM "$inner_pid" 2>/dev/null
    wait "$inner_pid" 2>/dev/null
  fi
}
trap 'trap "" TERM; finish_inner; stage_fail time_limit "stopped from outside"; count_inner; stage_end' TERM

started=$(date +%s)
bash "$VELMORA_ROOT/scripts/debian-root.sh" make "$suite" "$rootdir" "${lists[@]}" &
inner_pid=$!
wait "$inner_pid"
rc=$?
inner_pid=""
if [ "$rc" -eq 0 ]; then
  stage_pass root_made
else
  stage_fail root_made "no $suite root in $rootdir"
  stage_end
fi
echo "the $suite root took $(($(date +%s) - started)) s"

mkdir -p "$build"
rm -rf "$build/results"
started=$(date +%s)
inside=1
bash "$VELMORA_ROOT/scripts/debian-root.sh" run "$rootdir" "$build" \
  bash scripts/test.sh "${inner[@]}" &
inner_pid=$!
wait "$inner_pid"
rc=$?
inner_pid=""
echo "the stages inside the $suite root took $(($(date +%s) - started)) s and ended with status $rc"
count_inner
stage_end
