#!/usr/bin/env bash
# End-to-end runs started at the same moment each get an X server of their own: four runs start
# Xvfb at once, each marks its screen's root window with its own name, and each must then read
# back its own mark from a display whose lock names its own server. Two runs on one screen would
# drive each other's windows. Run by ctest; skipped (77) without Xvfb.
set -u
root=$(cd "$(dirname "$0")/../.." && pwd)
command -v Xvfb >/dev/null && command -v xprop >/dev/null && command -v xdpyinfo >/dev/null ||
  { echo "SKIP no Xvfb, xprop or xdpyinfo"; exit 77; }
work=$(mktemp -d)
runs=4
trap 'touch "$work/done"; wait; rm -rf "$work"' EXIT

for i in $(seq 1 "$runs"); do
  mkdir -p "$work/$i"
  (
    . "$root/tests/e2e/lib.sh"
    trap e2e_cleanup EXIT
    if ! e2e_start_xvfb "$work/$i" 2>"$work/$i/err"; then
      echo "none" >"$work/$i/result"
      exit
    fi
    xprop -root -f VELMORA_RUN 8s -set VELMORA_RUN "run$i"
    touch "$work/$i/marked"
    # Every run marks its screen before any reads back, so that a shared one shows another mark.
    wait_until 30 sh -c "[ \$(ls '$work'/*/marked 2>/dev/null | wc -l) -ge $runs ]"
    mark=$(xprop -root VELMORA_RUN | sed -n 's/.*= "\(.*\)"/\1/p')
    lock=$(tr -d ' \n' <"/tmp/.X${DISPLAY#:}-lock")
    echo "$DISPLAY $mark $([ "$lock" = "$E2E_XVFB_PID" ] && echo own-lock || echo other-lock)" \
      >"$work/$i/result"
    wait_until 60 test -e "$work/done"
  ) &
done

bad=0
for i in $(seq 1 "$runs"); do
  . "$root/tests/e2e/lib.sh"
  wait_until 60 test -s "$work/$i/result"
  read -r display mark lock <"$work/$i/result" 2>/dev/null
  if [ "${display:-none}" = none ]; then
    echo "FAIL run $i: no X server: $(tr '\n' ' ' <"$work/$i/err")"
    bad=1
  elif [ "$mark" != "run$i" ] || [ "$lock" != own-lock ]; then
    echo "FAIL run $i: on $display it reads the mark [$mark] ($lock), want its own [run$i]"
    bad=1
  else
    echo "ok   run $i on $display"
  fi
  echo "$display" >>"$work/displays"
done
distinct=$(sort -u "$work/displays" | wc -l)
if [ "$distinct" != "$runs" ]; then
  echo "FAIL $runs runs took $distinct displays: $(tr '\n' ' ' <"$work/displays")"
  bad=1
fi
exit "$bad"
