# shellcheck shell=bash
# The Wine prefix of the Windows tests and benchmark: made once per build folder and kept,
# since creating one takes far longer than a run. Sourced after tests/e2e/lib.sh; needs
# WINEPREFIX and a DISPLAY.

export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win64

# The UI font of the menus and dialogs with Japanese glyphs, and a Mincho face for the product
# name of the About dialog: Wine ships neither. A .reg file is UTF-16 with a byte order mark.
_wine_fonts_reg() {
  printf '%s\r\n' 'Windows Registry Editor Version 5.00' '' \
    '[HKEY_CURRENT_USER\Software\Wine\Fonts\Replacements]' \
    '"Tahoma"="IPAPGothic"' '"ＭＳ Ｐ明朝"="IPAPMincho"' '' |
    iconv -f UTF-8 -t UTF-16LE | { printf '\377\376'; cat; }
}

# wine_prefix_ready LOGDIR: makes the prefix unless a finished one is there.
wine_prefix_ready() {
  local logdir=$1
  [ -f "$WINEPREFIX/.velmora-ready" ] && return 0
  echo "wine: creating the prefix $WINEPREFIX"
  rm -rf "$WINEPREFIX"
  mkdir -p "$(dirname "$WINEPREFIX")"
  wineboot -i >"$logdir/wineboot.log" 2>&1 || return 1
  _wine_fonts_reg >"$logdir/fonts.reg"
  wine regedit /S "$(winepath -w "$logdir/fonts.reg")" >>"$logdir/wineboot.log" 2>&1 || return 1
  wineserver -w  # the registry is on disk once the server has gone
  touch "$WINEPREFIX/.velmora-ready"
}

# wine_server_start LOGDIR [LOGNAME]: one persistent server for every start of a program, as on
# a desktop where Wine is already running; wine_server_stop ends it with its programs.
wine_server_start() {
  e2e_spawn "$1/${2:-wineserver.log}" wineserver -f -p
  WINE_SERVER_PID=$E2E_LAST_PID
  # Until its socket is there, a program started would make a server of its own, and this
  # one would find that and leave: the benchmark would then time a server that is gone.
  wait_until 10 wine_server_up
}
# wine_server_up: whether the server of WINEPREFIX listens, wherever this Wine keeps its
# socket (/tmp/.wine-UID upstream, a /tmp/wine-* folder in Debian's build).
wine_server_up() {
  local key
  key=$(printf 'server-%x-%x' $(stat -c '%d %i' "$WINEPREFIX"))
  compgen -G "/tmp/.wine-$(id -u)/$key/socket" >/dev/null ||
    compgen -G "/tmp/wine-*/$key/socket" >/dev/null
}
wine_server_stop() {
  [ -n "${WINE_SERVER_PID:-}" ] || return 0
  wineserver -k 2>/dev/null
  e2e_stop "$WINE_SERVER_PID"
  WINE_SERVER_PID=
}

# wine_major: Wine's major version (`wine --version`: "wine-10.0 (Debian ...)"), 0 when unread.
wine_major() {
  local v
  v=$(timeout 30 wine --version 2>/dev/null | sed -n 's/^wine-\([0-9]*\).*/\1/p')
  echo "${v:-0}"
}
