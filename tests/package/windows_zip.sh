#!/usr/bin/env bash
# windows_zip.sh BUILD [WINEPREFIX]: makes the Windows download with `cpack -G ZIP` in the win32 build
# folder and checks what a user unpacks: exactly velmora.exe (the build's own), LICENSE, a
# read-me with Windows line ends that explains the menu, the settings file and how to remove
# it, and the .reg file for Wine in the form regedit reads; with a ready Wine prefix, also what
# the unpacked velmora.exe answers to --help and --version. Prints PASS/FAIL lines.
set -u
build=$(cd "${1:?usage: windows_zip.sh PATH/TO/build/win32 [WINEPREFIX]}" && pwd) || exit 1
prefix=${2:-}
root=$(cd "$(dirname "$0")/../.." && pwd)
pass() { echo "PASS $1"; }
fail() { echo "FAIL $1: $2"; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

zip="$build/velmora-1.0.0-win64.zip"
rm -f "$zip"
if ! (cd "$build" && cpack -G ZIP >"$work/cpack.log" 2>&1) || [ ! -f "$zip" ]; then
  fail zip_built "no $zip: $(tail -n 3 "$work/cpack.log" | tr '\n' ' ')"
  exit 0
fi
pass zip_built

names=$(cd "$work" && cmake -E tar tf "$zip" | sort | tr '\n' ' ')
if [ "$names" = "LICENSE README.txt velmora.exe wine-fonts.reg " ]; then
  pass zip_contents
else
  fail zip_contents "holds [$names]"
fi
mkdir "$work/x" && (cd "$work/x" && cmake -E tar xf "$zip")
x="$work/x"

problems=""
cmp -s "$x/velmora.exe" "$build/platform/win32/velmora.exe" || problems="$problems exe-differs"
cmp -s "$x/LICENSE" "$root/LICENSE" || problems="$problems licence-differs"
# Every line of the read-me ends in CR LF, and it says what the issue asks of it.
[ "$(grep -c $'\r$' "$x/README.txt")" -eq "$(wc -l < "$x/README.txt")" ] ||
  problems="$problems readme-line-ends"
for needle in '窓の種類 - kind of window' '雪の量 - amount of snow' '雪の強さ - strength of snow' \
              '効果 - effect' 'バージョン情報 - version information' '終了 - exit' \
              'Right-click' 'beside velmora.exe' 'or the velmora.ini already there, can be' \
              '%APPDATA%\Velmora\velmora.ini' 'Removing it' \
              'Velmora 1.0.0 for Windows' 'wine regedit wine-fonts.reg' 'fonts-ipafont-gothic' \
              'comes back by itself' 'taskkill /im velmora.exe' 'shell:startup' \
              '%LOCALAPPDATA%\Velmora'; do
  grep -qF -- "$needle" "$x/README.txt" || problems="$problems readme:[$needle]"
done
[ -z "$problems" ] && pass zip_files || fail zip_files "$problems"

# regedit reads names outside ASCII only from UTF-16LE with a byte order mark.
reg=$(tail -c +3 "$x/wine-fonts.reg" | iconv -f UTF-16LE -t UTF-8 2>/dev/null | tr -d '\r')
if [ "$(head -c 2 "$x/wine-fonts.reg" | od -An -tx1 | tr -d ' ')" != fffe ]; then
  fail wine_fonts_reg "no UTF-16LE byte order mark"
elif ! echo "$reg" | head -n 1 | grep -qx 'Windows Registry Editor Version 5.00' ||
     ! echo "$reg" | grep -qF '[HKEY_CURRENT_USER\Software\Wine\Fonts\Replacements]' ||
     ! echo "$reg" | grep -qxF '"ＭＳ Ｐ明朝"="IPAPMincho"' ||
     ! echo "$reg" | grep -qxF '"Tahoma"="IPAPGothic"'; then
  fail wine_fonts_reg "unexpected text: $(echo "$reg" | head -n 3 | tr '\n' ' ')"
elif [ "$(echo "$reg" | grep '^"')" != "$(sed -n '/^\[HKEY_CURRENT_USER.*Replacements\]$/,/^```/p' \
          "$root/README.md" | grep '^"')" ]; then
  fail wine_fonts_reg "the README's registry lines are not the ones in the archive"
else
  pass wine_fonts_reg
fi

# Printed to the output it was given, with no display: no window is opened for them.
if [ -z "$prefix" ] || [ ! -f "$prefix/.velmora-ready" ]; then
  echo "SKIP exe_command_line: no ready Wine prefix"
  exit 0
fi
wine_out() {
  env -u DISPLAY WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" \
    timeout 60 wine "$x/velmora.exe" "$@" 2>/dev/null | tr -d '\r'
}
version=$(wine_out --version | head -n 1)
help=$(wine_out --help)
if [ "$version" != "velmora 1.0.0" ]; then
  fail exe_command_line "--version printed [$version]"
elif ! grep -qF '%APPDATA%\Velmora\velmora.ini' <<<"$help" ||
     [ "$(head -n 1 <<<"$help")" != "Usage: velmora [--help | --version]" ]; then
  fail exe_command_line "--help printed [$(head -n 2 <<<"$help" | tr '\n' ' ')]"
else
  pass exe_command_line
fi
