#!/usr/bin/env bash
# velmora --help and --version print to stdout and exit 0 with no display at all, so they
# cannot have opened a window; any other argument starts the program as usual, which without
# a display ends with its one error line.
set -u
exe=${1:?usage: command_line_test.sh PATH/TO/velmora}
failures=0
fail() { echo "FAIL $1"; failures=$((failures + 1)); }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# run NAME ARGS...: runs the program without a display; leaves rc, out and err.
run() {
  local name=$1
  shift
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM XDG_SESSION_TYPE=tty \
    timeout 10 "$exe" "$@" >"$work/$name.out" 2>"$work/$name.err"
  rc=$?
  out=$(cat "$work/$name.out")
  err=$(cat "$work/$name.err")
}

run help --help
[ "$rc" -eq 0 ] || fail "--help exit status $rc"
[ -z "$err" ] || fail "--help wrote to stderr: $err"
[ "$(head -n 1 "$work/help.out")" = "Usage: velmora [--help | --version]" ] ||
  fail "--help first line: $(head -n 1 "$work/help.out")"
case "$out" in *"~/.config/velmora/velmora.ini"*) ;; *) fail "--help names no settings file" ;; esac

run version --version
[ "$rc" -eq 0 ] || fail "--version exit status $rc"
[ -z "$err" ] || fail "--version wrote to stderr: $err"
[ "$(head -n 1 "$work/version.out")" = "velmora 1.0.0" ] ||
  fail "--version first line: $(head -n 1 "$work/version.out")"

# Later arguments do not change the answer; a closed stdout is an error, not a silent 0.
run both --version --help
[ "$rc" -eq 0 ] && [ "$(head -n 1 "$work/both.out")" = "velmora 1.0.0" ] ||
  fail "--version --help: rc $rc, $(head -n 1 "$work/both.out")"
env -u DISPLAY "$exe" --help >/dev/full 2>/dev/null && fail "--help into a full stdout exit 0"

# Not an option of ours: ignored, so the program starts and finds no display.
for args in "-h" "--bogus" "-platform offscreen"; do
  # shellcheck disable=SC2086
  run other $args
  [ "$rc" -eq 1 ] || fail "'$args' exit status $rc, expected the no-display failure"
  [ -z "$out" ] || fail "'$args' printed: $out"
  case "$err" in *"no X display"*) ;; *) fail "'$args' stderr: $err" ;; esac
done

[ "$failures" -eq 0 ] && echo "command line: all checks passed"
[ "$failures" -eq 0 ]
