# shellcheck shell=bash
# The settings scenarios of the Linux build: kills during 終了, a full disk, an installation
# in a root-owned folder run by an unprivileged user, and an executable replaced while it runs.
# Sourced by linux/run.sh.

ST_EXE_NAME=velmora
ST_EXPECT_STDERR=1

# Installed as a package installs it: root-owned folders; run as nobody with a scratch home.
sc_installed_system_wide() {
  local name=installed_system_wide prefix="$E2E_WORK/usr" home="$E2E_WORK/home-nobody"
  local runtime="$E2E_WORK/runtime-nobody" saved_exe=$APP_EXE mode
  if ! st_is_root; then st_skip $name "running as another user needs root"; return; fi
  mkdir -p "$prefix/bin" "$home" "$runtime"
  cp "$saved_exe" "$prefix/bin/velmora"
  chown -R 0:0 "$prefix"
  chmod 755 "$E2E_WORK" "$prefix" "$prefix/bin" "$prefix/bin/velmora"
  chown 65534:65534 "$home" "$runtime"
  chmod 700 "$runtime"
  APP_EXE="$prefix/bin/velmora"
  APP_PREFIX=(setpriv --reuid=65534 --regid=65534 --clear-groups
    env -u XDG_CONFIG_HOME HOME="$home" XDG_RUNTIME_DIR="$runtime")
  sc_unwritable_folder $name "$home/.config/velmora/velmora.ini"
  APP_PREFIX=()
  APP_EXE=$saved_exe
  mode=$(stat -c %a "$home/.config/velmora" 2>/dev/null)
  if [ -n "$mode" ] && [ "$mode" != 700 ]; then
    e2e_fail settings_folder_private "$home/.config/velmora has mode $mode, want 700"
  elif [ -n "$mode" ]; then
    e2e_pass settings_folder_private
  fi
}

# An upgrade replaces the executable while it runs: /proc/self/exe then reads
# "velmora (deleted)", and the exit must still write velmora.ini.
sc_replaced_while_running() {
  local name=replaced_while_running dir="$E2E_WORK/upgrade" saved_exe=$APP_EXE
  mkdir -p "$dir"
  cp "$saved_exe" "$dir/velmora"
  APP_EXE="$dir/velmora"
  app_start
  if ! sc_wait_window 30; then e2e_fail $name "no window"; app_stop; APP_EXE=$saved_exe; return; fi
  rm -f "$dir/velmora"
  cp "$saved_exe" "$dir/velmora"
  st_exit_now
  wait_until 10 _sc_not_running || app_stop
  APP_EXE=$saved_exe
  if [ "$(e2e_ini_value "$dir/velmora.ini" Inf WINDOW 2>/dev/null)" != " 0" ]; then
    e2e_fail $name "no velmora.ini after the exit; the folder holds: $(ls -A "$dir" | tr '\n' ' ')"
    return
  fi
  e2e_pass $name
}

linux_settings_scenarios() {
  sc_kill_during_exit "$E2E_WORK/app"
  sc_full_disk
  sc_installed_system_wide
  sc_replaced_while_running
}
