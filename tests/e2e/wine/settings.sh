# shellcheck shell=bash
# The settings scenarios of the Windows build under Wine: kills during 終了, a full disk, a
# read-only installation folder, a folder name outside the ANSI code page and a link in the
# settings file's place. Sourced by run.sh.

ST_EXE_NAME=velmora.exe

# %APPDATA% of the prefix, as a Unix path.
_wst_appdata() {
  local folder
  folder=$(wine cmd /c 'echo %APPDATA%' 2>/dev/null | tr -d '\r')
  [ -n "$folder" ] && winepath -u "$folder" 2>/dev/null
}

# Wine runs as root here and root writes anywhere, so the folder is made read-only by a
# read-only bind mount, which holds for root, too.
wsc_read_only_folder() {
  local name=read_only_folder ro="$E2E_WORK/ro" appdata saved_exe=$APP_EXE
  if ! st_is_root; then st_skip $name "a read-only bind mount needs root"; return; fi
  appdata=$(_wst_appdata) || { e2e_fail $name "no %APPDATA% in the prefix"; return; }
  rm -rf "$appdata/Velmora"
  mkdir -p "$ro"
  cp "$saved_exe" "$ro/velmora.exe"
  if ! mount --bind "$ro" "$ro" || ! mount -o remount,bind,ro "$ro"; then
    umount "$ro" 2>/dev/null
    st_skip $name "no read-only bind mount"
    return
  fi
  APP_EXE="$ro/velmora.exe"
  sc_unwritable_folder $name "$appdata/Velmora/velmora.ini"
  APP_EXE=$saved_exe
  umount "$ro"
  rm -rf "$appdata/Velmora"
}

wsc_non_ansi_folder() {
  local name=non_ansi_folder folder="$E2E_WORK/snow-雪" saved_exe=$APP_EXE value
  mkdir -p "$folder"
  cp "$saved_exe" "$folder/velmora.exe"
  APP_EXE="$folder/velmora.exe"
  app_start
  if ! sc_wait_window 30; then e2e_fail $name "no window"; app_stop; APP_EXE=$saved_exe; return; fi
  st_exit_now
  wait_until 10 _sc_not_running || app_stop
  APP_EXE=$saved_exe
  value=$(e2e_ini_value "$folder/velmora.ini" Inf WINDOW 2>/dev/null)
  if [ "$value" != " 0" ]; then e2e_fail $name "WINDOW in $folder/velmora.ini is [$value]"; return; fi
  e2e_pass $name
}

# A link in the file's place is replaced by the new file; its target stays as it was.
wsc_link_in_place() {
  local name=link_in_place target="$E2E_WORK/elsewhere.ini" file="$E2E_WORK/app/velmora.ini"
  printf '[Inf]\r\nWINDOW=0\r\n' >"$target"
  rm -f "$file"
  ln -s "$target" "$file"
  app_start
  if ! sc_wait_window 30; then e2e_fail $name "no window"; app_stop; return; fi
  sc_menu 20 20 Up Return
  wait_until 10 _sc_not_running || app_stop
  if [ "$(cat "$target")" != "$(printf '[Inf]\r\nWINDOW=0\r\n')" ]; then
    e2e_fail $name "the link's target was written"
    return
  fi
  if [ -L "$file" ] || [ "$(e2e_ini_value "$file" Inf WINDOW)" != " 0" ]; then
    e2e_fail $name "the link was not replaced by a file with WINDOW= 0"
    return
  fi
  rm -f "$file" "$target"
  e2e_pass $name
}

wine_settings_scenarios() {
  ST_KILLS=${ST_KILLS_WINE:-10}
  sc_kill_during_exit "$E2E_WORK/app"
  sc_full_disk
  wsc_read_only_folder
  wsc_non_ansi_folder
  wsc_link_in_place
}
