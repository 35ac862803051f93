# shellcheck shell=bash
# End-to-end scenarios of the settings store that both desktops run, after
# settings_scenarios.sh (whose st_* helpers they use): the write in place (file writable,
# folder not) killed at each of its system calls, two exits that overlap, a link named like a
# leftover temporary file, a read-only file run as root, a FIFO, a hard link and a symbolic
# link at each name the write in place uses, a read-only file with a whole journal, links at
# the names recovery uses, a relative state folder, and a start while another copy writes in
# place. The driver sets, besides what settings_scenarios.sh needs:
#   SS_STATE_FOLDER   the per-user state folder the program journals into (a Unix path)
#   SS_LINE_END       the line ends of a file the program makes: lf or crlf
#   SS_KILL_CALLS     the system calls to kill at (an extended regular expression), default
#                     all; under Wine, whose every file name costs the program many lookups,
#                     the driver leaves out those that only look
# The scenarios that need root print "SKIP name: why" without it.

# ss_immutable DIR: a folder that takes no new file, also for root, while the files in it stay
# writable; false when the file system has no such flag.
ss_immutable() {
  chattr +i "$1" 2>/dev/null || return 1
  if touch "$1/.probe" 2>/dev/null; then
    rm -f "$1/.probe"
    chattr -i "$1"
    return 1
  fi
}

# ss_outcome FILE OLD NEW: old, new or torn, byte for byte.
ss_outcome() {
  if cmp -s "$1" "$2"; then echo old; elif cmp -s "$1" "$3"; then echo new; else echo torn; fi
}

# ss_menu DX DY KEY...: sc_menu for a program that may run under strace: its windows carry the
# pid of strace's child, which is what the popups are told by.
ss_menu() {
  local started=$APP_PID child
  child=$(pgrep -P "$APP_PID" 2>/dev/null | head -n 1)
  APP_PID=${child:-$APP_PID}
  sc_menu "$@"
  APP_PID=$started
}

# ss_exit_and_wait: 終了 on a fresh start; false when the program did not end.
ss_exit_and_wait() {
  ss_menu 20 20 Up Return
  # A traced Wine program on two cores takes well over half a minute for its exit.
  wait_until 90 _sc_not_running
}

# _ss_path_calls LOG: "SYSCALL N" for each system call of LOG, N counting that call of that
# thread, as strace counts for `when=`.
_ss_path_calls() {
  awk '
    $3 ~ /^<\.\.\./ || $3 ~ /^(---|\+\+\+)/ { next }
    {
      call = $3; sub(/\(.*/, "", call)
      print call, ++seen[$1 " " call]
    }' "$1"
}

# _ss_attach LOG STRACE-ARGS...: strace attached to every thread of the running program, its
# trace in LOG; returns once all of them are traced. _ss_detach waits for it to end.
_ss_traced() {
  local t
  for t in /proc/"$APP_PID"/task/*; do
    [ "$(awk '/^TracerPid:/ { print $2 }' "$t/status" 2>/dev/null)" != 0 ] || return 1
  done
}
_ss_attach() {
  local log=$1
  shift
  e2e_spawn "$E2E_WORK/strace.log" strace -f -qq -p "$APP_PID" "$@" -o "$log"
  SS_STRACE=$E2E_LAST_PID
  wait_until 10 _ss_traced
}
_ss_detach() {
  wait_until 10 sh -c "! kill -0 $SS_STRACE 2>/dev/null" || e2e_stop "$SS_STRACE"
  wait "$SS_STRACE" 2>/dev/null
}

_ss_no_window() { [ -z "$(app_window)" ]; }

ss_inplace_kills() {
  local name=inplace_kills dir="$E2E_WORK/inplace" old="$E2E_WORK/inplace-old.ini"
  local new="$E2E_WORK/inplace-new.ini" saved_exe=$APP_EXE file trace p call n
  local kills=0 olds=0 news=0 torn_before=0 torn=0 stayed=0 missed=0 why="" before after
  local -a watch=()
  if ! st_is_root; then st_skip $name "a folder closed to root needs root"; return; fi
  mkdir -p "$dir"
  cp "$saved_exe" "$dir/$ST_EXE_NAME"
  file="$dir/${ST_EXE_NAME%.exe}.ini"
  st_old_file "$old" 200
  cp "$old" "$file"
  if ! ss_immutable "$dir"; then st_skip $name "no immutable folders on this file system"; return; fi
  APP_EXE="$dir/$ST_EXE_NAME"
  rm -rf "$SS_STATE_FOLDER"

  # An undisturbed exit, traced, names the file and the journal as the program reaches them.
  trace="$E2E_WORK/inplace-files.log"
  APP_PREFIX=(strace -f -qq -y -e trace=%file,%desc -o "$trace")
  app_start
  if ! sc_wait_window 60 || ! ss_exit_and_wait; then
    e2e_fail $name "the traced exit did not run"; app_stop; APP_PREFIX=(); APP_EXE=$saved_exe
    chattr -i "$dir"; return
  fi
  if [ "$(st_whole "$file" "$old")" != new ]; then
    e2e_fail $name "an undisturbed exit left: $(st_whole "$file" "$old")"
    APP_PREFIX=(); APP_EXE=$saved_exe; chattr -i "$dir"; return
  fi
  cp "$file" "$new"
  # The names as the program spells them (under Wine through dosdevices) and as the kernel
  # resolves a descriptor; the journal also under its temporary name, and its folder.
  while read -r p; do
    p=${p%.new}
    for q in "$p" "$(realpath -m "$p")"; do
      watch+=(-P "$q")
      case "$q" in *.journal) watch+=(-P "$q.new" -P "$(dirname "$q")") ;; esac
    done
  done < <(grep -o -e '"[^"]*"' -e '<[^>]*>' "$trace" | tr -d '"<>' |
    grep -e "/${ST_EXE_NAME%.exe}\.ini\$" -e '\.journal\(\.new\)\?$' | sort -u)
  if ! printf '%s\n' "${watch[@]}" | grep -q '\.journal$'; then
    e2e_fail $name "the exit wrote no journal"; APP_PREFIX=(); APP_EXE=$saved_exe; chattr -i "$dir"
    return
  fi

  # Another undisturbed exit lists the system calls on those paths, counted from the moment
  # strace attaches, with the menu open just before 終了: what the start did (which varies
  # under Wine) does not count.
  cp "$old" "$file"
  rm -rf "$SS_STATE_FOLDER"
  APP_PREFIX=()
  trace="$E2E_WORK/inplace-calls.log"
  app_start
  sc_wait_window 60
  sc_menu 20 20 Up
  _ss_attach "$trace" -ttt "${watch[@]}"
  xdotool key Return
  wait_until 30 _sc_not_running || app_stop
  _ss_detach

  # Then one kill at each of them, and the next start.
  while read -r call n; do
    kills=$((kills + 1))
    cp "$old" "$file"
    rm -rf "$SS_STATE_FOLDER"
    app_start
    if ! sc_wait_window 60; then
      missed=$((missed + 1)); why="no window at the run for $call #$n"; app_stop; continue
    fi
    sc_menu 20 20 Up
    _ss_attach /dev/null "${watch[@]}" -e trace="$call" -e inject="$call":signal=KILL:when="$n"
    xdotool key Return
    if wait_until 30 _sc_not_running; then
      wait "$APP_PID" 2>/dev/null
      [ $? -eq 137 ] || { missed=$((missed + 1)); why="no kill at $call #$n ${why}"; }
    else
      app_stop; missed=$((missed + 1)); why="no end at $call #$n"
    fi
    _ss_detach
    before=$(ss_outcome "$file" "$old" "$new")
    [ "$before" = torn ] && torn_before=$((torn_before + 1))
    # The killed copy's window can outlive it for a moment (under Wine); the next start's
    # window must be its own.
    wait_until 10 _ss_no_window || why="the killed copy's window stayed ${why}"
    APP_PREFIX=()
    app_start
    # Shown means started: the journal is dealt with before the window is made.
    sc_wait_window 60 || true
    app_stop
    after=$(ss_outcome "$file" "$old" "$new")
    case "$after" in
      old) olds=$((olds + 1)) ;;
      new) news=$((news + 1)) ;;
      *) torn=$((torn + 1)); why="kill at $call #$n: torn after the next start"
        cp "$file" "$E2E_WORK/inplace-torn-$kills.ini" ;;
    esac
    if [ -n "$(find "$SS_STATE_FOLDER" -name '*.journal*' 2>/dev/null)" ]; then
      stayed=$((stayed + 1)); why="kill at $call #$n: the journal stayed after the next start"
    fi
  done < <(_ss_path_calls "$trace" | grep -E "^(${SS_KILL_CALLS:-[a-z0-9_]+}) ")
  APP_PREFIX=()
  APP_EXE=$saved_exe
  chattr -i "$dir"
  echo "inplace_kills: $kills kills at the exit's $(_ss_path_calls "$trace" | wc -l)" \
    "system calls on the file and its journal:" \
    "$torn_before left the file torn, after the next start $olds old, $news new, $torn torn;" \
    "$stayed journals stayed, $missed runs missed"
  if [ "$kills" -lt 8 ]; then e2e_fail $name "only $kills system calls on the path"; return; fi
  if [ $((torn + stayed + missed)) -gt 0 ]; then e2e_fail $name "$why"; return; fi
  if [ "$news" -eq 0 ] || [ "$olds" -eq 0 ]; then
    e2e_fail $name "the kills gave $olds old and $news new files: none fell inside the write"
    return
  fi
  e2e_pass $name
}

# Two copies of the program that exit at the same time: the first one's write is held up
# inside (strace delays one system call by ten seconds) while the second one exits. Through
# a temporary file the last rename wins; in place the second waits for the first's lock and
# then writes. Either way the file holds one copy's six values.
# ss_overlap NAME DIR INPLACE WINNER
ss_overlap() {
  local name=$1 dir=$2 inplace=$3 winner=$4 saved_exe=$APP_EXE file old="$E2E_WORK/$1-old.ini"
  local first second win_first win_second key got want_first want_second bad=""
  mkdir -p "$dir"
  cp "$saved_exe" "$dir/$ST_EXE_NAME"
  file="$dir/${ST_EXE_NAME%.exe}.ini"
  st_old_file "$old" 200
  cp "$old" "$file"
  if [ "$inplace" = 1 ] && ! ss_immutable "$dir"; then
    st_skip "$name" "no immutable folders on this file system"; return
  fi
  APP_EXE="$dir/$ST_EXE_NAME"
  if [ "$inplace" = 1 ]; then
    # Each write into the file, made while the lock is held (Wine writes after a seek).
    APP_PREFIX=(strace -f -qq -o /dev/null -P "$(realpath "$file")" -e trace=pwrite64,write
      -e inject=pwrite64,write:delay_enter=10000000:when=1+)
  else
    # The first flush of the run: the complete temporary file's, just before the rename.
    APP_PREFIX=(strace -f -qq -o /dev/null -e trace=fsync -e inject=fsync:delay_enter=10000000:when=1)
  fi
  app_start
  first=$APP_PID
  APP_PREFIX=()
  if ! sc_wait_window 60; then e2e_fail "$name" "no first window"; app_stop; APP_EXE=$saved_exe; return; fi
  win_first=$WIN
  # The first copy becomes Type3 and moves, so that all of its values differ from the second's.
  ss_menu 20 20 Down Right Down Down Return
  sc_wait_size 65 142 || bad="Type3 was not chosen"
  xdotool windowmove "$WIN" 100 200
  wait_until 5 _sc_at 100 200 || bad="the first window did not move"
  APP_PID=  # app_start would stop the first copy
  app_start
  second=$APP_PID
  wait_until 60 sh -c "[ \$(xdotool search --onlyvisible --name '^Form1\$' | wc -l) -ge 2 ]" ||
    bad="no second window"
  win_second=$(xdotool search --onlyvisible --name '^Form1$' | grep -vx "$win_first" | head -n 1)
  [ -n "$bad" ] && { e2e_fail "$name" "$bad"; APP_PID=$first; app_stop; APP_PID=$second; app_stop; APP_EXE=$saved_exe; return; }
  WIN=$win_first
  APP_PID=$first
  ss_menu 7 70 Up Return
  # Its menu gone, the first copy is in its exit.
  APP_PID=$(pgrep -P "$first" | head -n 1)
  wait_until 5 _sc_no_popup
  WIN=$win_second
  APP_PID=$second
  sc_menu 20 20 Up Return
  wait_until 5 _sc_no_popup
  # The second copy's exit has begun: the first must still be inside its own, or the exits
  # did not overlap and the scenario would prove nothing.
  APP_PID=$first
  app_running || bad="the first copy was not held up in its write"
  APP_PID=$second
  wait_until 90 _sc_not_running || { app_stop; bad="the second copy did not end"; }
  APP_PID=$first
  # Each of its writes into the file waits 10 s under strace, and Wine makes several.
  wait_until 90 _sc_not_running || { app_stop; bad="the first copy did not end"; }
  APP_EXE=$saved_exe
  [ "$inplace" = 1 ] && chattr -i "$dir"
  if [ -n "$bad" ]; then e2e_fail "$name" "$bad"; return; fi
  want_first="${E2E_VALUE_BLANK}2 ${E2E_VALUE_BLANK}2 ${E2E_VALUE_BLANK}1 ${E2E_VALUE_BLANK}0 ${E2E_VALUE_BLANK}1500 ${E2E_VALUE_BLANK}3000"
  want_second="${E2E_VALUE_BLANK}0 ${E2E_VALUE_BLANK}2 ${E2E_VALUE_BLANK}1 ${E2E_VALUE_BLANK}0 ${E2E_VALUE_BLANK}6960 ${E2E_VALUE_BLANK}5040"
  got=""
  for key in $ST_KEYS; do got="$got $(e2e_ini_value "$file" Inf "$key")"; done
  got=${got# }
  if [ "$(sed -n '/^\[Pad\]/,$p' "$file" | md5sum)" != "$(sed -n '/^\[Pad\]/,$p' "$old" | md5sum)" ]; then
    e2e_fail "$name" "the other section changed"
  elif [ "$winner" = first ] && [ "$got" != "$want_first" ]; then
    e2e_fail "$name" "the six values are [$got], want the first copy's [$want_first]"
  elif [ "$winner" = second ] && [ "$got" != "$want_second" ]; then
    e2e_fail "$name" "the six values are [$got], want the second copy's [$want_second]"
  elif [ -n "$(find "$dir" "$SS_STATE_FOLDER" -name '*.tmp-*' -o -name '*.journal*' 2>/dev/null)" ]; then
    e2e_fail "$name" "a temporary file or journal stayed"
  else
    e2e_pass "$name"
  fi
}

ss_overlapping_exits() {
  ss_overlap overlapping_exits_replaced "$E2E_WORK/overlap" 0 first
  if st_is_root; then
    ss_overlap overlapping_exits_in_place "$E2E_WORK/overlap-in-place" 1 second
  else
    st_skip overlapping_exits_in_place "an immutable folder needs root"
  fi
}

# A link named like the temporary file of a writer that is gone, its target outside the
# settings folder: the clean-up at the next start leaves the target alone.
ss_leftover_link() {
  local name=leftover_link target="$E2E_WORK/outside/precious.txt" gone link dir="$E2E_WORK/app"
  mkdir -p "$(dirname "$target")"
  echo "not the program's" >"$target"
  gone=$(sh -c 'echo $$')  # a process that has ended
  link="$dir/${ST_EXE_NAME%.exe}.ini.tmp-$gone-0"
  ln -sf "$target" "$link"
  printf '[Inf]\r\nWINDOW=0\r\n' >"$dir/${ST_EXE_NAME%.exe}.ini"
  app_start
  # Shown means started: the clean-up runs before the window is made.
  sc_wait_window 60 || true
  app_stop
  if [ ! -f "$target" ] || [ "$(cat "$target")" != "not the program's" ]; then
    e2e_fail $name "the link's target outside the folder was removed"
  else
    e2e_pass $name
  fi
  rm -f "$link"
}

# Root may open a read-only file for writing; the exit must leave it as it is all the same.
ss_read_only_as_root() {
  local name=read_only_as_root file="$E2E_WORK/app/${ST_EXE_NAME%.exe}.ini" frozen="$E2E_WORK/frozen.ini"
  if ! st_is_root; then st_skip $name "not run as root"; return; fi
  printf '[Inf]\r\nWINDOW=4\r\n' >"$frozen"
  cp "$frozen" "$file"
  chmod 0444 "$file"
  app_start
  if ! sc_wait_window 60; then e2e_fail $name "no window"; app_stop; chmod 0644 "$file"; return; fi
  ss_exit_and_wait || app_stop
  chmod 0644 "$file"
  if ! cmp -s "$file" "$frozen"; then e2e_fail $name "the read-only file was replaced"; return; fi
  e2e_pass $name
}

# A file the program makes has the system's line ends: SS_LINE_END (lf or crlf).
ss_new_file_line_ends() {
  local name=new_file_line_ends file="$E2E_WORK/app/${ST_EXE_NAME%.exe}.ini" lines crlf
  rm -f "$file"
  app_start
  if ! sc_wait_window 60; then e2e_fail $name "no window"; app_stop; return; fi
  ss_exit_and_wait || app_stop
  lines=$(wc -l <"$file" 2>/dev/null || echo 0)
  crlf=$(grep -c $'\r$' "$file" 2>/dev/null)
  if [ "$lines" -ne 7 ]; then
    e2e_fail $name "the new file has $lines lines, want 7"
  elif [ "$SS_LINE_END" = crlf ] && [ "$crlf" -ne 7 ]; then
    e2e_fail $name "$crlf of 7 lines end in CR LF"
  elif [ "$SS_LINE_END" = lf ] && [ "$crlf" -ne 0 ]; then
    e2e_fail $name "$crlf of 7 lines end in CR LF, want LF"
  else
    e2e_pass $name
  fi
}

# _ss_fnv64 TEXT: FNV-1a of TEXT's bytes, 16 hex digits: what the program names a journal
# after and checks it with. Bash's integers wrap as the program's do.
_ss_fnv64() {
  local LC_ALL=C text=$1 h=-3750763034362895579 i c
  for ((i = 0; i < ${#text}; i++)); do
    printf -v c '%d' "'${text:i:1}"
    h=$(( (h ^ (c & 255)) * 1099511628211 ))
  done
  printf '%016x' "$h"
}

# _ss_spelt FILE: FILE's path as the program spells it: the real path, under Wine the
# Windows one.
_ss_spelt() {
  case "$ST_EXE_NAME" in
    *.exe) winepath -w "$1" 2>/dev/null | tr -d '\r' ;;
    *) echo "$(realpath "$(dirname "$1")")/$(basename "$1")" ;;
  esac
}

# _ss_journal FILE: where the program keeps the journal of the settings file FILE.
_ss_journal() { echo "$SS_STATE_FOLDER/$(_ss_fnv64 "$(_ss_spelt "$1")").journal"; }

# _ss_journal_text FILE OLD NEW: a whole journal of FILE's write from OLD's bytes to NEW's.
_ss_journal_text() {
  local LC_ALL=C path before after h=-3750763034362895579 part i c
  path=$(_ss_spelt "$1")
  IFS= read -r -d '' before <"$2"
  IFS= read -r -d '' after <"$3"
  for part in "$path" "$before" "$after"; do
    part="${#part}:$part"
    for ((i = 0; i < ${#part}; i++)); do
      printf -v c '%d' "'${part:i:1}"
      h=$(( (h ^ (c & 255)) * 1099511628211 ))
    done
  done
  printf 'velmora journal 1\n%d %d %d %016x\n%s%s%s' "${#path}" "${#before}" "${#after}" "$h" \
    "$path" "$before" "$after"
}

# _ss_close DIR: DIR takes no new file, its files stay writable (immutable for root, mode
# 0555 for anyone else); _ss_open DIR undoes it.
_ss_close() { if st_is_root; then ss_immutable "$1"; else chmod 0555 "$1"; fi; }
_ss_open() { chattr -i "$1" 2>/dev/null; chmod 0755 "$1"; }

# _ss_is KIND PATH: fifo, symlink or hardlink (a plain file of two links) lies at PATH.
_ss_is() {
  case "$1" in
    fifo) [ -p "$2" ] ;;
    symlink) [ -L "$2" ] ;;
    hardlink) [ ! -L "$2" ] && [ -f "$2" ] && [ "$(stat -c %h "$2")" = 2 ] ;;
  esac
}

# _ss_outside_for AT NAME: a file NAME beside the folder that AT lies in, so on the same file
# system (a hard link to it can be made at AT, also where the state folder is in a Wine prefix
# on another file system than the work folder).
_ss_outside_for() { echo "$(dirname "$(dirname "$1")")/velmora-outside/$2"; }

# A FIFO, a hard link and a symbolic link at each name the write in place uses (the settings
# file, the journal, the journal under its temporary name), the links leading to a file
# outside: every exit ends, leaves the settings file and the outside file as they were and
# what lay at the name where it was, and says why on standard error.
ss_names_left_alone() {
  local name=names_left_alone dir="$E2E_WORK/guard" saved_exe=$APP_EXE file journal
  local old="$E2E_WORK/guard-old.ini" outside keep
  local at where kind bad="" runs=0 told=0 log refused=0
  # No settings file to write in the folder: the exit goes to the per-user one, kept here.
  local XDG_CONFIG_HOME="$E2E_WORK/guard-config"
  export XDG_CONFIG_HOME
  mkdir -p "$dir"
  cp "$saved_exe" "$dir/$ST_EXE_NAME"
  file="$dir/${ST_EXE_NAME%.exe}.ini"
  journal=$(_ss_journal "$file")
  st_old_file "$old" 20
  keep="$E2E_WORK/guard-notes.txt"
  APP_EXE="$dir/$ST_EXE_NAME"
  for where in file journal fresh; do
    for kind in fifo hardlink symlink; do
      _ss_open "$dir"
      rm -rf "$file" "$SS_STATE_FOLDER"
      mkdir -p "$SS_STATE_FOLDER"
      chmod 0700 "$SS_STATE_FOLDER"
      cp "$old" "$file"
      chmod 0666 "$file"
      case "$where" in
        file) at=$file ;;
        journal) at=$journal ;;
        fresh) at=$journal.new ;;
      esac
      outside=$(_ss_outside_for "$at" guard-notes.txt)
      mkdir -p "$(dirname "$outside")"
      cp "$old" "$outside"
      cp "$outside" "$keep"
      rm -f "$at"
      case "$kind" in
        fifo) mkfifo "$at" ;;
        hardlink) ln "$outside" "$at" ;;
        symlink) ln -s "$outside" "$at" ;;
      esac || { bad="$kind at the $where's name: could not be made"; break 2; }
      if ! _ss_close "$dir"; then
        _ss_open "$dir"; APP_EXE=$saved_exe
        st_skip $name "no immutable folders on this file system"; return
      fi
      runs=$((runs + 1))
      app_start
      log="$E2E_WORK/velmora.$APP_RUNS.log"
      if ! sc_wait_window 60; then
        bad="$kind at the $where's name: no window"; app_stop
      elif ! ss_exit_and_wait; then
        bad="$kind at the $where's name: the exit did not end"; app_stop
      elif ! cmp -s "$outside" "$keep"; then
        bad="$kind at the $where's name: the file outside was written"
      elif ! _ss_is "$kind" "$at"; then
        bad="$kind at the $where's name: it was removed or replaced"
      elif [ "$where" != file ] && ! cmp -s "$file" "$old"; then
        bad="$kind at the $where's name: the settings file changed"
      fi
      # With the file's name taken, the folder's file is no longer one that can be written,
      # and the exit writes the per-user file; at a journal's name the exit is refused.
      if [ "$where" != file ]; then
        refused=$((refused + 1))
        grep -q "settings not saved to .*${ST_EXE_NAME%.exe}\.ini: .*journal" "$log" 2>/dev/null &&
          told=$((told + 1))
      fi
      [ -n "$bad" ] && break 2
    done
  done
  _ss_open "$dir"
  rm -f "$journal" "$journal.new"
  rm -rf "$(dirname "$(_ss_outside_for "$journal" x)")"
  APP_EXE=$saved_exe
  echo "names_left_alone: $runs exits, $refused of them refused, $told said why on standard error"
  if [ -n "$bad" ]; then e2e_fail $name "$bad"; return; fi
  if [ "$told" -lt "$refused" ]; then
    e2e_fail $name "only $told of $refused refused exits said why"; return
  fi
  e2e_pass $name
}

# A read-only settings file, cut short half way through a write in place, with a whole
# journal: the start leaves both as they are, also for root, and says so; the same journal
# with the file writable is finished, which shows that the journal was a good one.
ss_read_only_journal() {
  local name=read_only_journal dir="$E2E_WORK/guard-ro" saved_exe=$APP_EXE file journal
  local old="$E2E_WORK/guard-ro-old.ini" new="$E2E_WORK/guard-ro-new.ini"
  local half="$E2E_WORK/guard-ro-half.ini" text="$E2E_WORK/guard-ro.journal" log bad=""
  if ! st_is_root; then st_skip $name "the read-only file open for writing needs root"; return; fi
  mkdir -p "$dir"
  cp "$saved_exe" "$dir/$ST_EXE_NAME"
  file="$dir/${ST_EXE_NAME%.exe}.ini"
  journal=$(_ss_journal "$file")
  st_old_file "$old" 20
  sed -e 's/^WINDOW=0/WINDOW=3/' -e 's/^YPOS=5040/YPOS=9990/' "$old" >"$new"
  # The new bytes up to the second change, the old ones after it.
  { head -c "$(grep -bo 'YPOS=' "$old" | head -n 1 | cut -d: -f1)" "$new"
    tail -c +"$(( $(grep -bo 'YPOS=' "$old" | head -n 1 | cut -d: -f1) + 1 ))" "$old"; } >"$half"
  _ss_journal_text "$file" "$old" "$new" >"$text"
  APP_EXE="$dir/$ST_EXE_NAME"
  for mode in 0444 0644; do
    rm -rf "$SS_STATE_FOLDER"
    mkdir -p "$SS_STATE_FOLDER"
    chmod 0700 "$SS_STATE_FOLDER"
    cp "$text" "$journal"
    cp "$half" "$file"
    chmod "$mode" "$file"
    app_start
    log="$E2E_WORK/velmora.$APP_RUNS.log"
    # Shown means started: the journal is dealt with before the window is made.
    sc_wait_window 60 || bad="no window"
    app_stop
    if [ "$mode" = 0444 ]; then
      if ! cmp -s "$file" "$half"; then bad="the read-only file was written"
      elif ! cmp -s "$journal" "$text"; then bad="the journal did not stay"
      elif ! grep -q "journal .* kept" "$log"; then
        bad="the start did not say why the journal stayed"
      fi
    elif ! cmp -s "$file" "$new"; then bad="a writable file was not finished from the journal"
    elif [ -e "$journal" ]; then bad="the finished journal stayed"
    fi
    [ -n "$bad" ] && break
  done
  chmod 0644 "$file"
  APP_EXE=$saved_exe
  if [ -n "$bad" ]; then e2e_fail $name "$bad"; return; fi
  e2e_pass $name
}

# A whole journal of a write cut short half way, with a link in the settings file's place or
# in the journal's: the start writes nothing through either, keeps the journal where it is,
# and says so.
ss_recovery_left_alone() {
  local name=recovery_left_alone dir="$E2E_WORK/guard-rec" saved_exe=$APP_EXE file journal
  local old="$E2E_WORK/guard-rec-old.ini" new="$E2E_WORK/guard-rec-new.ini" cut
  local half="$E2E_WORK/guard-rec-half.ini" text="$E2E_WORK/guard-rec.journal"
  local outside keep="$E2E_WORK/guard-rec-keep" log bad=""
  local where kind at
  mkdir -p "$dir"
  cp "$saved_exe" "$dir/$ST_EXE_NAME"
  file="$dir/${ST_EXE_NAME%.exe}.ini"
  journal=$(_ss_journal "$file")
  st_old_file "$old" 20
  sed -e 's/^WINDOW=0/WINDOW=3/' -e 's/^YPOS=5040/YPOS=9990/' "$old" >"$new"
  cut=$(grep -bo 'YPOS=' "$old" | head -n 1 | cut -d: -f1)
  { head -c "$cut" "$new"; tail -c +"$((cut + 1))" "$old"; } >"$half"
  _ss_journal_text "$file" "$old" "$new" >"$text"
  APP_EXE="$dir/$ST_EXE_NAME"
  for where in file journal; do
    for kind in symlink hardlink; do
      rm -rf "$SS_STATE_FOLDER" "$file"
      mkdir -p "$SS_STATE_FOLDER"
      chmod 0700 "$SS_STATE_FOLDER"
      if [ "$where" = file ]; then at=$file; else at=$journal; fi
      outside=$(_ss_outside_for "$at" guard-rec.txt)
      mkdir -p "$(dirname "$outside")"
      if [ "$where" = file ]; then
        cp "$half" "$outside"
        cp "$text" "$journal"
      else
        cp "$half" "$file"
        cp "$text" "$outside"
      fi
      cp "$outside" "$keep"
      case "$kind" in
        hardlink) ln "$outside" "$at" ;;
        symlink) ln -s "$outside" "$at" ;;
      esac || { bad="$kind at the $where's name: could not be made"; break 2; }
      app_start
      log="$E2E_WORK/velmora.$APP_RUNS.log"
      sc_wait_window 60 || bad="$kind at the $where's name: no window"
      app_stop
      if [ -z "$bad" ]; then
        if ! cmp -s "$outside" "$keep"; then bad="$kind at the $where's name: the file outside was written"
        elif ! _ss_is "$kind" "$at"; then bad="$kind at the $where's name: it was removed or replaced"
        elif [ "$where" = file ] && ! cmp -s "$journal" "$text"; then
          bad="$kind at the file's name: the journal did not stay"
        elif [ "$where" = journal ] && ! cmp -s "$file" "$half"; then
          bad="$kind at the journal's name: it was applied"
        elif ! grep -q "journal .*\(kept\|left alone\)" "$log"; then
          bad="$kind at the $where's name: the start did not say why the journal stayed"
        fi
      fi
      [ -n "$bad" ] && break 2
    done
  done
  rm -f "$journal" "$file"
  rm -rf "$(dirname "$(_ss_outside_for "$journal" x)")"
  APP_EXE=$saved_exe
  if [ -n "$bad" ]; then e2e_fail $name "$bad"; return; fi
  e2e_pass $name
}

# A relative state folder is no place for a journal: on Linux a relative XDG_STATE_HOME does
# not count and the journal goes to the default under $HOME; under Wine a relative
# %LOCALAPPDATA% leaves none, and the exit in place is refused with a line that says why.
# Either way nothing is made below the folder the program was started from.
ss_relative_state_folder() {
  local name=relative_state_folder dir="$E2E_WORK/guard-rel" saved_exe=$APP_EXE file log
  local old="$E2E_WORK/guard-rel-old.ini" cwd="$E2E_WORK/guard-cwd" home="$E2E_WORK/guard-home"
  local bad="" local_app_data="" saved_home=$HOME saved_state=${XDG_STATE_HOME-}
  mkdir -p "$dir" "$cwd" "$home"
  cp "$saved_exe" "$dir/$ST_EXE_NAME"
  file="$dir/${ST_EXE_NAME%.exe}.ini"
  st_old_file "$old" 20
  _ss_open "$dir"
  cp "$old" "$file"
  chmod 0666 "$file"
  if ! _ss_close "$dir"; then st_skip $name "no immutable folders on this file system"; return; fi
  APP_EXE="$dir/$ST_EXE_NAME"
  case "$ST_EXE_NAME" in
    *.exe)
      local_app_data=$(wine reg query 'HKCU\Volatile Environment' /v LOCALAPPDATA 2>/dev/null |
        tr -d '\r' | sed -n 's/^ *LOCALAPPDATA *REG_SZ *//p')
      wine reg add 'HKCU\Volatile Environment' /v LOCALAPPDATA /d 'Local' /f >/dev/null 2>&1 ;;
    *) export HOME="$home" XDG_STATE_HOME="state" ;;
  esac
  cd "$cwd" || return
  app_start
  cd - >/dev/null || return
  log="$E2E_WORK/velmora.$APP_RUNS.log"
  if ! sc_wait_window 60; then bad="no window"; app_stop
  elif ! ss_exit_and_wait; then bad="the exit did not end"; app_stop
  fi
  case "$ST_EXE_NAME" in
    *.exe)
      wine reg add 'HKCU\Volatile Environment' /v LOCALAPPDATA /d "$local_app_data" /f >/dev/null 2>&1
      if [ -z "$bad" ] && ! cmp -s "$file" "$old"; then bad="the file was written without a journal"
      elif [ -z "$bad" ] && ! grep -q "settings not saved to .*not an absolute path" "$log"; then
        bad="the refusal did not say why: $(grep -m 1 'velmora:' "$log")"
      fi ;;
    *)
      export HOME="$saved_home" XDG_STATE_HOME="$saved_state"
      if [ -z "$bad" ] && [ "$(st_whole "$file" "$old")" != new ]; then
        bad="the exit in place with the default state folder left: $(st_whole "$file" "$old")"
      fi ;;
  esac
  [ -z "$bad" ] && [ -n "$(ls -A "$cwd")" ] && bad="made below the start's folder: $(ls -A "$cwd")"
  _ss_open "$dir"
  APP_EXE=$saved_exe
  if [ -n "$bad" ]; then e2e_fail $name "$bad"; return; fi
  e2e_pass $name
}

# A copy that starts while another one writes the file in place (each write into it held up
# by strace) waits for that write and shows the window of one version: the new type at the
# new place, never the old type at the new place or half of each place.
ss_start_during_exit() {
  local name=start_during_exit dir="$E2E_WORK/during" saved_exe=$APP_EXE file first second
  local old="$E2E_WORK/during-old.ini" journal win_first bad=""
  mkdir -p "$dir"
  cp "$saved_exe" "$dir/$ST_EXE_NAME"
  file="$dir/${ST_EXE_NAME%.exe}.ini"
  journal=$(_ss_journal "$file")
  st_old_file "$old" 200
  _ss_open "$dir"
  cp "$old" "$file"
  chmod 0666 "$file"
  rm -rf "$SS_STATE_FOLDER"
  if ! _ss_close "$dir"; then st_skip $name "no immutable folders on this file system"; return; fi
  APP_EXE="$dir/$ST_EXE_NAME"
  APP_PREFIX=(strace -f -qq -o /dev/null -P "$(realpath "$file")" -e trace=pwrite64,write
    -e inject=pwrite64,write:delay_enter=4000000:when=1+)
  app_start
  first=$APP_PID
  APP_PREFIX=()
  if ! sc_wait_window 60; then
    e2e_fail $name "no first window"; app_stop; _ss_open "$dir"; APP_EXE=$saved_exe; return
  fi
  win_first=$WIN
  # Type3 at 100,200: every one of the six values differs from the file's.
  ss_menu 20 20 Down Right Down Down Return
  sc_wait_size 65 142 || bad="Type3 was not chosen"
  xdotool windowmove "$WIN" 100 200
  wait_until 5 _sc_at 100 200 || bad="the first window did not move"
  ss_menu 7 70 Up Return
  wait_until 60 test -e "$journal" || bad="the first copy never journalled its write ${bad}"
  if [ -z "$bad" ]; then
    APP_PID=  # app_start would stop the first copy
    app_start
    second=$APP_PID
    wait_until 120 sh -c "xdotool search --onlyvisible --name '^Form1\$' | grep -vqx '$win_first'" ||
      bad="no second window"
    WIN=$(xdotool search --onlyvisible --name '^Form1$' | grep -vx "$win_first" | head -n 1)
    if [ -z "$bad" ]; then
      sc_wait_size 65 142 10 || bad="the second copy shows $(e2e_geometry "$WIN"), not Type3"
      [ -z "$bad" ] && ! _sc_at 100 200 && bad="the second copy shows $(e2e_geometry "$WIN"), not 100,200"
    fi
    APP_PID=$second
    app_stop
  fi
  APP_PID=$first
  wait_until 120 _sc_not_running || app_stop
  _ss_open "$dir"
  APP_EXE=$saved_exe
  if [ -n "$bad" ]; then e2e_fail $name "$bad"; return; fi
  e2e_pass $name
}

store_scenarios() {
  ss_new_file_line_ends
  ss_read_only_as_root
  ss_leftover_link
  ss_overlapping_exits
  ss_names_left_alone
  ss_read_only_journal
  ss_recovery_left_alone
  ss_relative_state_folder
  ss_start_during_exit
  ss_inplace_kills
}
