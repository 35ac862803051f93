# shellcheck shell=bash
# Where the window comes up: a stored place that a monitor shows at least 24 x 24 px of is kept
# (and saved again exactly), a lost one is brought wholly onto the nearest monitor, on one
# monitor and on several, with and without a window manager, and when a monitor goes while the
# program runs. Sourced by a driver after lib.sh and scenarios.sh (app_start, app_stop,
# E2E_SETTINGS, sc_wait_window, sc_menu). Places are X root coordinates of the window.

# _pl_write XPOS YPOS: a settings file with that stored place, Type1 and the default snow.
_pl_write() { sc_settings "WINDOW= 0" "COUNT= 2" "POWER= 1" "EFFECT= 0" "XPOS=$1" "YPOS=$2"; }

_pl_at() { [ "$(e2e_geometry "$WIN")" = "$1 $2 96 96" ]; }

# _pl_start XPOS YPOS X Y: a start from that stored place, which must show the window at X,Y;
# otherwise PL_WHY says where it is.
_pl_start() {
  _pl_write "$1" "$2"
  app_start
  if ! sc_wait_window 20; then
    PL_WHY="[$1,$2: no window shown]"
    return 1
  fi
  # A window manager may move it after the map.
  if ! wait_until 5 _pl_at "$3" "$4"; then
    PL_WHY="[$1,$2: at $(e2e_geometry "$WIN" | tr ' ' ','), want $3,$4]"
    return 1
  fi
}

# pl_places NAME "XPOS YPOS X Y"...: each stored place shows the window at X,Y.
pl_places() {
  local name=$1 case xpos ypos x y bad=""
  shift
  for case in "$@"; do
    read -r xpos ypos x y <<<"$case"
    _pl_start "$xpos" "$ypos" "$x" "$y" || bad="$bad $PL_WHY"
    app_stop
  done
  if [ -n "$bad" ]; then e2e_fail "$name" "$bad"; return; fi
  e2e_pass "$name"
}

# pl_saved_exactly NAME XPOS YPOS X Y: kept at X,Y, then 終了 writes the same place, and the
# next start shows it there again.
pl_saved_exactly() {
  local name=$1 xpos=$2 ypos=$3 x=$4 y=$5 key want got bad=""
  if ! _pl_start "$xpos" "$ypos" "$x" "$y"; then e2e_fail "$name" "$PL_WHY"; app_stop; return; fi
  sc_menu 7 70 Up Return
  if ! wait_until 10 _sc_not_running; then e2e_fail "$name" "still running after 終了"; app_stop; return; fi
  for key in XPOS YPOS; do
    if [ $key = XPOS ]; then want=$xpos; else want=$ypos; fi
    got=$(e2e_ini_value "$E2E_SETTINGS" Inf $key)
    awk -v g="$got" -v w="$want" 'BEGIN { exit !(g != "" && g + 0 == w + 0) }' ||
      bad="$bad [$key=$got, want $want]"
  done
  if [ -n "$bad" ]; then e2e_fail "$name" "written:$bad"; return; fi
  app_start
  if ! sc_wait_window 20; then e2e_fail "$name" "no window on the next start"; app_stop; return; fi
  wait_until 5 _pl_at "$x" "$y" ||
    bad="at $(e2e_geometry "$WIN" | tr ' ' ',') on the next start, want $x,$y"
  app_stop
  if [ -n "$bad" ]; then e2e_fail "$name" "$bad"; return; fi
  e2e_pass "$name"
}

# The edges of a 1024 x 768 monitor: 24 px shown is kept, 23 px is moved wholly onto it; a
# window 20000 px off comes back into the corner.
PL_EDGE_CASES=("15000 1500 1000 100" "15015 1500 928 100" "-1080 1500 -72 100"
  "-1095 1500 0 100" "1500 11160 100 744" "1500 11175 100 672" "300000 300000 928 672")

# --- monitors of a display without a window manager, as RandR monitors of one X screen

# pl_display_start WIDTHxHEIGHT: an X server of that size without a window manager; exports
# DISPLAY (the previous one in PL_DISPLAY_BEFORE).
pl_display_start() {
  PL_DISPLAY_BEFORE=$DISPLAY
  PL_XVFB_BEFORE=${E2E_XVFB_PID:-}
  if ! e2e_start_xvfb "$E2E_WORK" -screen 0 "${1}x24"; then
    export DISPLAY=$PL_DISPLAY_BEFORE
    return 1
  fi
  PL_XVFB_PID=$E2E_XVFB_PID
  E2E_XVFB_PID=$PL_XVFB_BEFORE
}
pl_display_stop() {
  e2e_stop "$PL_XVFB_PID"
  export DISPLAY=$PL_DISPLAY_BEFORE
}

# pl_monitors "NAME WxH+X+Y"...: the screen cut into these monitors, the first the primary one
# (it shows the screen's one output; the others none), in place of the ones before.
pl_monitors() {
  local m name geometry w h rest output=screen
  for name in $(xrandr --listmonitors | sed -n 's/^ *[0-9]*: [+*]*\([A-Za-z0-9]*\) .*/\1/p'); do
    [ "$name" = screen ] || xrandr --delmonitor "$name" >/dev/null
  done
  for m in "$@"; do
    read -r name geometry <<<"$m"
    w=${geometry%%x*}
    rest=${geometry#*x}
    h=${rest%%+*}
    # Sizes in millimetres at 96 dpi, as xrandr asks for them.
    xrandr --setmonitor "$([ $output = screen ] && echo '*')$name" \
      "$w/$((w * 254 / 960))x$h/$((h * 254 / 960))+${rest#*+}" "$output" >/dev/null || return 1
    output=none
  done
}

# The primary monitor with a smaller one right of it: below that one lies an area no monitor
# shows. And the smaller one left of the primary, where places are negative.
PL_RIGHT=("A 1024x768+0+0" "B 800x600+1024+0")
PL_LEFT=("P 1024x768+800+0" "L 800x600+0+0")

# pl_two_monitor_scenarios SUFFIX: on the current display (1824 x 768), both arrangements.
pl_two_monitor_scenarios() {
  local suffix=$1
  if ! pl_monitors "${PL_RIGHT[@]}"; then e2e_fail "two_monitors$suffix" "xrandr made no monitors"; return; fi
  pl_places "second_monitor_kept_dead_area_moved$suffix" "18000 1500 1200 100" \
    "18000 9750 1200 504" "30000 1500 1728 100" "15750 10500 928 672"
  pl_saved_exactly "second_monitor_saved_exactly$suffix" 18000 1500 1200 100
  pl_monitors "${PL_LEFT[@]}"
  pl_places "left_monitor_kept_dead_area_moved$suffix" "-6000 1500 400 100" "-6000 9750 400 504"
  pl_saved_exactly "left_monitor_saved_exactly$suffix" -6000 1500 400 100
}

# pl_monitor_removed_while_running NAME: on A and B, the window on B; B goes, and at once the
# window is on A; B comes back, and the window stays.
pl_monitor_removed_while_running() {
  local name=$1
  pl_monitors "${PL_RIGHT[@]}"
  if ! _pl_start 18000 1500 1200 100; then e2e_fail "$name" "$PL_WHY"; app_stop; return; fi
  xrandr --delmonitor B >/dev/null
  if ! wait_until 5 _pl_at 928 100; then
    e2e_fail "$name" "B removed, the window is at $(e2e_geometry "$WIN" | tr ' ' ','), want 928,100"
    app_stop
    return
  fi
  pl_monitors "${PL_RIGHT[@]}"
  # An interval in which nothing may move it.
  sleep 1
  if ! _pl_at 928 100 || ! app_running; then
    e2e_fail "$name" "B back, the window is at $(e2e_geometry "$WIN" | tr ' ' ','), want 928,100"
    app_stop
    return
  fi
  app_stop
  e2e_pass "$name"
}

# The Linux build: the edges under the window manager of the driver's display and without
# one, then two monitors without and with a window manager.
placement_linux_scenarios() {
  pl_places placement_edges_openbox "${PL_EDGE_CASES[@]}"
  if ! pl_display_start 1024x768; then e2e_fail placement "no X server without a window manager"; return; fi
  pl_places placement_edges_without_window_manager "${PL_EDGE_CASES[@]}"
  pl_display_stop
  if ! pl_display_start 1824x768; then e2e_fail placement "no X server for two monitors"; return; fi
  pl_two_monitor_scenarios _without_window_manager
  pl_monitor_removed_while_running monitor_removed_while_running_without_window_manager
  local wm_before=${E2E_WM_PID:-}
  if e2e_start_wm "$E2E_WORK"; then
    pl_two_monitor_scenarios _openbox
    pl_monitor_removed_while_running monitor_removed_while_running_openbox
    e2e_stop "$E2E_WM_PID"
    E2E_WM_PID=$wm_before
  else
    e2e_fail placement_two_monitors_openbox "openbox did not start"
  fi
  pl_display_stop
}

# --- the Windows build under Wine (the driver's Wine prefix and server, wine_server_* of
# wine/prefix.sh)

# In a Wine virtual desktop, which takes any display mode: the window at 900,100 of a
# 1024 x 768 desktop; the mode becomes 800 x 600 (WM_DISPLAYCHANGE), and at once the window
# stands at 704,100.
# _pl_answered FILE: the tool's answer is there, its line ended.
_pl_answered() { [ "$(tail -c 1 "$1" 2>/dev/null | od -An -tx1 | tr -d ' ')" = 0a ]; }
pl_wine_display_change() {
  local name=display_mode_change_brings_back tool="$WINE_TOOLS/velmora_display_mode.exe" desktop pid out
  if [ ! -f "$tool" ]; then
    e2e_fail $name "no $tool: build the target velmora_display_mode"
    return
  fi
  desktop="velmora-placement-$$,1024x768"
  _pl_write 13500 1500
  e2e_spawn "$E2E_WORK/velmora-desktop.log" wine explorer "/desktop=$desktop" "$APP_EXE"
  pid=$E2E_LAST_PID
  local status answer="$E2E_WORK/display_mode.out"
  rm -f "$answer"
  timeout 120 wine explorer "/desktop=$desktop" "$tool" 800 600 "$(winepath -w "$answer")" \
    >>"$E2E_WORK/display_mode.log" 2>&1
  status=$?
  # Wine 10's explorer may come back before the program it started in the desktop has ended.
  wait_until 60 _pl_answered "$answer" || true
  out=$(tr -d '\r' <"$answer" 2>/dev/null)
  e2e_stop "$pid"
  if [ "$out" != "0 900 100 704 100" ]; then
    e2e_fail $name "result, place before, place after: [$out], want [0 900 100 704 100] (status $status)"
    return
  fi
  e2e_pass $name
}

# pl_wine_monitors PREFIX "NAME WxH+X+Y"...: the Wine server of PREFIX started afresh on the
# current display cut into these monitors, which Wine reads from Xinerama (its RandR side
# sees the screen's one output only) when its session starts.
pl_wine_monitors() {
  local prefix=$1
  shift
  wine_server_stop
  pl_monitors "$@" || return 1
  export WINEPREFIX=$prefix
  if [ ! -f "$prefix/.velmora-ready" ]; then
    wine_prefix_ready "$E2E_WORK" || return 1
    wine reg add 'HKCU\Software\Wine\X11 Driver' /v UseXRandR /t REG_SZ /d N /f \
      >>"$E2E_WORK/wineboot.log" 2>&1 || return 1
    wineserver -w
  fi
  wine_server_start "$E2E_WORK" wineserver-placement.log
}

# What Wine 10 shows of a screen cut into monitors: one monitor, the primary one's size, at the
# screen's origin. Its display handler without mode changes (the one that reads Xinerama) serves
# the primary adapter only ("Non-primary adapters are unsupported"), explorer then fails to set
# up the others ("Failed to initialize registry display settings for DISPLAY2"), and
# EnumDisplayMonitors and the work area give the one monitor; Wine 8 showed both. The program
# is right to place its window on the monitors it is given: under Wine 10 the scenarios expect
# that one, and the places that only a second monitor would keep cannot be tried there.
pl_wine_one_monitor_scenarios() {
  echo "INFO placement: Wine $WINE_MAJOR shows one 1024x768 monitor of the two (its own" \
    "display handler serves the primary adapter only); expecting that monitor's places"
  pl_places placement_edges_without_window_manager "-1080 1500 -72 100" "-1095 1500 0 100" \
    "1500 11160 100 744" "1500 11175 100 672" "27000 1500 928 100" "27015 1500 928 100" \
    "300000 300000 928 672"
  pl_places second_monitor_kept_dead_area_moved_without_window_manager "18000 1500 928 100" \
    "18000 9750 928 650" "15750 10500 928 672"
  pl_saved_exactly second_monitor_saved_exactly_without_window_manager 6000 1500 400 100
}

placement_wine_scenarios() {
  local prefix_before=$WINEPREFIX prefix="$E2E_WORK/prefix-monitors"
  # Under openbox Wine's windows partly off the screen are pulled wholly onto it by the
  # manager, so the places kept at the edges are seen without one, below.
  # Wholly off the screen, if only by 43 px, Wine never maps a window.
  pl_places placement_lost_comes_back_openbox "300000 300000 928 672" "15645 1500 928 100" \
    "15015 1500 928 100" "-1095 1500 0 100" "1500 11175 100 672"
  pl_wine_display_change
  if ! pl_display_start 1824x768; then e2e_fail placement "no X server for two monitors"; return; fi
  if ! pl_wine_monitors "$prefix" "${PL_RIGHT[@]}"; then
    e2e_fail placement_two_monitors "no Wine session on two monitors"
  elif [ "$WINE_MAJOR" -ge 10 ]; then
    pl_wine_one_monitor_scenarios
  else
    pl_places placement_edges_without_window_manager "-1080 1500 -72 100" "-1095 1500 0 100" \
      "1500 11160 100 744" "1500 11175 100 672" "27000 1500 1800 100" "27015 1500 1728 100" \
      "300000 300000 1728 504"
    pl_places second_monitor_kept_dead_area_moved_without_window_manager "18000 1500 1200 100" \
      "18000 9750 1200 504" "15750 10500 928 672"
    pl_saved_exactly second_monitor_saved_exactly_without_window_manager 18000 1500 1200 100
  fi
  if [ "$WINE_MAJOR" -ge 10 ]; then
    # The monitor left of the primary one: Wine 10 shows only the primary one's size at the
    # screen's origin (see above), with nothing left of it to keep a place on.
    echo "SKIP left_monitor_kept_dead_area_moved_without_window_manager: Wine $WINE_MAJOR shows no monitor left of the primary one"
    echo "SKIP left_monitor_saved_exactly_without_window_manager: Wine $WINE_MAJOR shows no monitor left of the primary one"
  elif pl_wine_monitors "$prefix" "${PL_LEFT[@]}"; then
    pl_places left_monitor_kept_dead_area_moved_without_window_manager "-6000 1500 400 100" \
      "-6000 9750 400 504"
    pl_saved_exactly left_monitor_saved_exactly_without_window_manager -6000 1500 400 100
  else
    e2e_fail placement_left_monitor "no Wine session on two monitors"
  fi
  wine_server_stop
  pl_display_stop
  export WINEPREFIX=$prefix_before
  wine_server_start "$E2E_WORK" wineserver-placement.log
}
