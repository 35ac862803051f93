#!/usr/bin/env bash
# The manual page as man shows it: no troff warning in the C locale or in a UTF-8 one; every
# caption of the menu with its reading and meaning, in Japanese letters where the locale has
# them and as the reading alone in the C locale (which has none, and must not show blanks);
# the ways the program chooses its window: the native Wayland one, XWayland, QT_QPA_PLATFORM
# and Qt's Wayland plugin. Skipped (status 77) where man is not installed.
set -u
page=${1:?usage: manual_page_test.sh PATH/TO/velmora.6}
command -v man >/dev/null 2>&1 || { echo "SKIP manual_page: man is not installed"; exit 77; }
failures=0
fail() { echo "FAIL $1"; failures=$((failures + 1)); }

# show LOCALE: sets out and warnings.
show() {
  local err
  err=$(mktemp)
  out=$(LC_ALL=$1 MANWIDTH=80 MANPAGER=cat man --warnings -l "$page" 2>"$err")
  warnings=$(cat "$err")
  rm -f "$err"
}

# caption | reading | meaning: every caption of the menu and of its submenus.
captions='窓の種類|mado no shurui|kind of window
雪の量|yuki no ryou|amount of snow
極少|kyokushou|very little
少ない|sukunai|little
普通|futsuu|normal
多い|ooi|much
雪の強さ|yuki no tsuyosa|strength of snow
弱い|yowai|weak
強い|tsuyoi|strong
効果|kouka|effect
なし|nashi|none
窓が曇る|mado ga kumoru|the window fogs up
背景付き|haikei tsuki|with background
バージョン情報|baajon jouhou|version information
終了|shuuryou|exit'

# The text joined into one line, so that a phrase broken across lines is still found.
flat() { echo "$out" | tr -s ' \n' '  '; }

for locale in C C.UTF-8; do
  show "$locale"
  [ -n "$out" ] || fail "$locale: man showed nothing"
  [ -z "$warnings" ] || fail "$locale: warnings: $(echo "$warnings" | head -n 3 | tr '\n' ' ')"
  text=$(flat)
  while IFS='|' read -r caption reading meaning; do
    if [ "$locale" = C ]; then
      want="$reading ($meaning"
      case "$text" in *"$caption"*) fail "C: the caption $caption itself is shown" ;; esac
    else
      want="$caption $reading ($meaning"
    fi
    case "$text" in *"$want"*) ;; *) fail "$locale: no [$want]" ;; esac
  done <<<"$captions"
  if [ "$locale" = C ] && LC_ALL=C grep -q '[^ -~]' <<<"$out"; then
    fail "C: letters the locale cannot show: $(LC_ALL=C grep -m 1 '[^ -~]' <<<"$out")"
  fi
  # How the window is chosen on Linux.
  for phrase in "native Wayland window" "layer shell" "XWayland" "QT_QPA_PLATFORM" \
                "wayland asks for the native window" "xcb asks for X11" "qt6-wayland" \
                "WAYLAND_DISPLAY" "DISPLAY is set"; do
    case "$text" in *"$phrase"*) ;; *) fail "$locale: no [$phrase]" ;; esac
  done
done

[ "$failures" -eq 0 ] && echo "PASS manual_page"
[ "$failures" -eq 0 ]
