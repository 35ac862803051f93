#!/usr/bin/env bash
# Heap kept by the About dialog on the Linux build, measured with heaptrack under Xvfb with
# openbox: two runs of the program, one opening and closing the dialog WARM times, the other
# WARM + OPENINGS times, each ended with 終了. What heaptrack finds still allocated at the end
# of each run is compared: the difference over OPENINGS is what each opening keeps.
# Usage: bench/about_heap_linux.sh [OPENINGS (default 200)] [PATH/TO/velmora]
# Exits non-zero when the openings keep more than BUDGET bytes in all (default 4096, less than
# one icon's pixels).
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
openings=${1:-200}
exe=${2:-$root/build/release/velmora}
warm=10
budget=${BUDGET:-4096}

command -v heaptrack >/dev/null || { echo "heaptrack is not installed"; exit 1; }
if [ ! -x "$exe" ]; then
  [ -f "$root/build/release/CMakeCache.txt" ] || (cd "$root" && cmake --preset release >/dev/null)
  cmake --build "$root/build/release" --target velmora -j "${VELMORA_JOBS:-4}" >/dev/null || exit 1
fi

E2E_HERE="$root/tests/e2e"
source "$E2E_HERE/lib.sh"
work=$(mktemp -d /tmp/velmora-about-heap.XXXXXX)
trap 'e2e_cleanup; rm -rf "$work"' EXIT
mkdir -m 700 "$work/runtime"
export XDG_RUNTIME_DIR="$work/runtime" QT_QPA_PLATFORM=xcb
unset WAYLAND_DISPLAY
e2e_start_x "$work" || exit 1
mkdir -p "$work/app"
cp "$exe" "$work/app/velmora"

_window() { WIN=$(xdotool search --onlyvisible --name '^Form1$' 2>/dev/null | head -n 1); [ -n "$WIN" ]; }
_dialog_shown() { xdotool search --onlyvisible --name '^バージョン情報$' >/dev/null 2>&1; }
_dialog_gone() { ! _dialog_shown; }
_ended() { ! kill -0 "$pid" 2>/dev/null; }

# menu KEY...: the popup at the first pane, worked with the keyboard.
menu() {
  local x y _w _h
  read -r x y _w _h < <(e2e_geometry "$WIN")
  xdotool mousemove "$((x + 20))" "$((y + 20))" click 3
  sleep "$menu_wait"
  menu_wait=0.4
  xdotool key --delay 100 "$@"
}

# run COUNT: prints the bytes heaptrack finds still allocated after COUNT openings and 終了.
run() {
  local count=$1 i data leaked
  rm -f "$work/app/velmora.ini" "$work"/heap.*
  heaptrack -o "$work/heap" "$work/app/velmora" >"$work/heaptrack.$count.log" 2>&1 &
  pid=$!
  menu_wait=2
  wait_until 30 _window || { echo "no window" >&2; return 1; }
  sleep 1
  for i in $(seq 1 "$count"); do
    menu Up Up Return
    wait_until 10 _dialog_shown || { echo "no dialog at opening $i" >&2; return 1; }
    xdotool key Return
    wait_until 10 _dialog_gone || { echo "the dialog stayed at opening $i" >&2; return 1; }
  done
  menu Up Return
  wait_until 30 _ended || { echo "still running after 終了" >&2; kill "$pid"; return 1; }
  wait "$pid" 2>/dev/null
  data=$(ls "$work"/heap.* 2>/dev/null | head -n 1)
  [ -n "$data" ] || { echo "heaptrack wrote nothing" >&2; return 1; }
  # The summary rounds to three digits; the last snapshot of the massif output is exact.
  heaptrack_print -f "$data" -M "$work/heap.massif" >"$work/print.$count.log" 2>&1
  leaked=$(sed -n 's/^mem_heap_B=//p' "$work/heap.massif" | tail -n 1)
  [ -n "$leaked" ] || { echo "heaptrack_print gave no heap size" >&2; return 1; }
  echo "$leaked"
}

small=$(run "$warm") || exit 1
large=$(run $((warm + openings))) || exit 1
per=$(awk -v a="$small" -v b="$large" -v n="$openings" 'BEGIN { printf "%.1f", (b - a) / n }')
echo "about_heap: still allocated at the end after $warm openings $small B, after" \
  "$((warm + openings)) openings $large B: $((large - small)) B more, $per B per opening"
if [ $((large - small)) -gt "$budget" ]; then
  echo "about_heap: over the budget of $budget B"
  exit 1
fi
