# shellcheck shell=bash
# End-to-end scenarios of the settings file under faults, shared by both desktops: kill -9 at
# random instants during 終了, 終了 on a full file system, and the program in a folder the user
# cannot write. Sourced by a driver after scenarios.sh; besides what scenarios.sh needs, the
# driver runs APP_EXE (default its own copy) through app_start, may put a command in front of
# it with the array APP_PREFIX, and sets:
#   ST_EXE_NAME     the executable's file name (velmora, velmora.exe)
#   ST_KILLS        how many kills (bounded: each one is a start and a menu)
# The file system scenarios need root; without it they print "SKIP name: why", which counts
# neither way.

ST_KILLS=${ST_KILLS:-12}
ST_KEYS="WINDOW COUNT POWER EFFECT XPOS YPOS"

st_skip() { echo "SKIP $1: $2"; }
st_is_root() { [ "$(id -u)" = 0 ]; }

# st_old_file FILE PAD_LINES: settings as an older build wrote them (no blank before the
# values, so that every key of an exit changes) followed by a big section of the user's, which
# makes each rewrite long enough to be cut into.
st_old_file() {
  printf '[Inf]\r\nWINDOW=0\r\nCOUNT=2\r\nPOWER=1\r\nEFFECT=0\r\nXPOS=6960\r\nYPOS=5040\r\n' >"$1"
  awk -v n="$2" 'BEGIN { printf "[Pad]\r\n"; for (i = 0; i < n; i++)
    printf "key%06d=%s\r\n", i, "snow falls on the window panes and settles along the sill" }' >>"$1"
}

# st_whole FILE OLD: prints old, between or new when FILE is one of the files an exit can
# leave (the six keys each as before or as written, everything else byte for byte); fails
# otherwise, with the reason.
st_whole() {
  local file=$1 old=$2 head key line i=0 blanks=0
  [ -f "$file" ] || { echo "no file"; return 1; }
  if cmp -s "$file" "$old"; then echo old; return 0; fi
  if ! cmp -s <(sed -n '/^\[Pad\]/,$p' "$file") <(sed -n '/^\[Pad\]/,$p' "$old"); then
    echo "the other section changed ($(stat -c %s "$file") bytes, was $(stat -c %s "$old"))"
    return 1
  fi
  head=$(sed -n '1,/^\[Pad\]/p' "$file" | tr -d '\r')
  [ "$(echo "$head" | sed -n 1p)" = "[Inf]" ] || { echo "no [Inf] at the top"; return 1; }
  for key in $ST_KEYS; do
    i=$((i + 1))
    line=$(echo "$head" | sed -n "$((i + 1))p")
    if ! echo "$line" | grep -Eq "^$key= ?-?[0-9]+\$"; then
      echo "line $((i + 1)) is [$line], want $key"
      return 1
    fi
    case "$line" in *"= "*) blanks=$((blanks + 1)) ;; esac
  done
  [ "$(echo "$head" | sed -n 8p)" = "[Pad]" ] || { echo "more than six keys"; return 1; }
  if [ "$blanks" -eq 6 ]; then echo new; else echo between; fi
}

# st_exit_now: 終了 from the popup of the Type1 window, which is where a start from the old
# file puts the program.
st_exit_now() { sc_menu 20 20 Up Return; }

# st_timed_exit: one whole exit; prints how long it took in milliseconds.
st_timed_exit() {
  local start end
  sc_menu 20 20 Up
  start=$(date +%s%N)
  xdotool key Return
  wait_until 20 _sc_not_running || return 1
  end=$(date +%s%N)
  echo $(((end - start) / 1000000))
}

_st_no_leftovers() { [ -z "$(find "$1" -maxdepth 1 -name "*.ini.tmp-*")" ]; }

sc_kill_during_exit() {
  local name=kill_during_exit dir=$1 old="$E2E_WORK/old.ini" file i outcome why window delay
  local olds=0 betweens=0 news=0 torn=0 leftovers
  file="$dir/${ST_EXE_NAME%.exe}.ini"
  st_old_file "$old" 30000
  cp "$old" "$file"
  # How long an undisturbed exit takes, so that the kills fall inside it.
  app_start
  if ! sc_wait_window 30; then e2e_fail $name "no window"; app_stop; return; fi
  window=$(st_timed_exit) || { e2e_fail $name "the program did not end after 終了"; app_stop; return; }
  if [ "$(st_whole "$file" "$old")" != new ]; then
    e2e_fail $name "an undisturbed exit left: $(st_whole "$file" "$old")"
    return
  fi
  for i in $(seq 1 "$ST_KILLS"); do
    cp "$old" "$file"
    app_start
    if ! sc_wait_window 30; then e2e_fail $name "no window at kill $i"; app_stop; return; fi
    sc_menu 20 20 Up
    # From the press of Return to a little past the undisturbed exit's end.
    delay=$((RANDOM % (window + window / 4 + 1)))
    xdotool key Return
    sleep "$(awk -v d="$delay" 'BEGIN { printf "%.3f", d / 1000 }')"
    kill -9 "$APP_PID" 2>/dev/null
    wait "$APP_PID" 2>/dev/null
    if ! outcome=$(st_whole "$file" "$old"); then
      torn=$((torn + 1))
      why="kill $i after ${delay} ms: $outcome"
      cp "$file" "$E2E_WORK/torn-$i.ini"
      continue
    fi
    case "$outcome" in old) olds=$((olds + 1)) ;; between) betweens=$((betweens + 1)) ;;
      new) news=$((news + 1)) ;; esac
  done
  # The next start clears what the killed exits left beside the file.
  app_start
  sc_wait_window 30 || true
  wait_until 5 _st_no_leftovers "$dir" || true
  app_stop
  leftovers=$(find "$dir" -maxdepth 1 -name "*.ini.tmp-*" | wc -l)
  echo "kill_during_exit: $ST_KILLS kills within ${window} ms exits: $olds old, $betweens between," \
    "$news new, $torn torn; $leftovers temporary files after the next start"
  if [ "$torn" -gt 0 ]; then e2e_fail $name "$torn torn files; $why"; return; fi
  if [ "$leftovers" -ne 0 ]; then e2e_fail $name "$leftovers temporary files stayed"; return; fi
  e2e_pass $name
}

# sc_full_disk DIR_OF_A_COPY: 終了 on a small tmpfs that holds the program, its settings file
# and a filler that leaves less room than the file needs: the file stays the old one.
sc_full_disk() {
  local name=full_disk work="$E2E_WORK/full" old="$E2E_WORK/old-full.ini" file size room outcome
  local exe_size
  if ! st_is_root; then st_skip $name "mounting a tmpfs needs root"; return; fi
  mkdir -p "$work"
  st_old_file "$old" 9000
  size=$(stat -c %s "$old")
  exe_size=$(stat -c %s "$APP_EXE")
  if ! mount -t tmpfs -o "size=$((exe_size + size + 262144))" tmpfs "$work"; then
    st_skip $name "no tmpfs could be mounted"
    return
  fi
  local saved_exe=$APP_EXE
  cp "$saved_exe" "$work/$ST_EXE_NAME"
  APP_EXE="$work/$ST_EXE_NAME"
  file="$work/${ST_EXE_NAME%.exe}.ini"
  local ok=1 why="" case_no
  for room in 0 $((size / 2)); do
    cp "$old" "$file"
    rm -f "$work/filler"
    # Fill up, then give back what this case leaves free.
    dd if=/dev/zero of="$work/filler" bs=64k 2>/dev/null
    [ "$room" -gt 0 ] && truncate -s "-$room" "$work/filler"
    app_start
    if ! sc_wait_window 30; then ok=0; why="no window with $room bytes free"; app_stop; break; fi
    st_exit_now
    if ! wait_until 20 _sc_not_running; then ok=0; why="still running with $room bytes free"; app_stop; break; fi
    outcome=$(st_whole "$file" "$old")
    if [ "$outcome" != old ]; then ok=0; why="with $room bytes free the file is: $outcome"; break; fi
    if [ -n "$(find "$work" -maxdepth 1 -name '*.tmp-*')" ]; then
      ok=0
      why="a temporary file stayed with $room bytes free"
      break
    fi
    case_no=$APP_RUNS
    if [ -n "${ST_EXPECT_STDERR:-}" ] &&
      ! grep -q "settings not saved to $file: No space left on device" \
        "$E2E_WORK/velmora.$case_no.log"; then
      ok=0
      why="no line on standard error: $(head -c 300 "$E2E_WORK/velmora.$case_no.log")"
      break
    fi
  done
  APP_EXE=$saved_exe
  umount "$work"
  if [ "$ok" -eq 1 ]; then e2e_pass $name; else e2e_fail $name "$why"; fi
}

# sc_unwritable_folder NAME SETTINGS_FILE: the program in an installation folder that takes no
# file (APP_EXE and APP_PREFIX set by the driver): Type3 and 終了, the next start restores
# Type3 from SETTINGS_FILE, and nothing appears beside the executable.
sc_unwritable_folder() {
  local name=$1 user_file=$2 folder before after
  folder=$(dirname "$APP_EXE")
  before=$(ls -A "$folder")
  app_start
  if ! sc_wait_window 30; then e2e_fail "$name" "no window"; app_stop; return; fi
  sc_menu 20 20 Down Right Down Down Return
  if ! sc_wait_size 65 142; then e2e_fail "$name" "Type3 was not chosen"; app_stop; return; fi
  sc_menu 7 70 Up Return
  if ! wait_until 10 _sc_not_running; then e2e_fail "$name" "still running after 終了"; app_stop; return; fi
  if [ ! -f "$user_file" ]; then
    e2e_fail "$name" "no settings in $user_file: $(tail -n 3 "$E2E_WORK/velmora.$APP_RUNS.log")"
    return
  fi
  app_start
  if ! sc_wait_window 30; then e2e_fail "$name" "no window on the second start"; app_stop; return; fi
  if ! sc_wait_size 65 142; then
    e2e_fail "$name" "the second start is $(e2e_geometry "$WIN" | cut -d' ' -f3- | tr ' ' x), not Type3"
    app_stop
    return
  fi
  app_stop
  after=$(ls -A "$folder")
  if [ "$before" != "$after" ]; then e2e_fail "$name" "beside the executable now: $after"; return; fi
  e2e_pass "$name"
}
