#!/usr/bin/env bash
# The Debian package as a user gets it: built from debian/ with dpkg-buildpackage (twice, in
# two folders: the same bytes; the program hardened), its .changes checked with lintian (no
# errors, no warnings); built as the buildds build it, in a clean root of Debian 12 and of
# Debian 13 each (VELMORA_BUILDD_RELEASES chooses them; empty: none) as an ordinary user under
# three locales; then, as root, installed with apt-get, run without a display (--help,
# --version), its manual page read with man, and removed again.
# Changes the machine: as root it installs the package and purges it again at the end.
. "$(dirname "$0")/../lib.sh"
stage_begin 45-package-linux build dev qt screen
source "$VELMORA_ROOT/tests/e2e/lib.sh"

pkgdir=$(mktemp -d)
installed_here=""
finish() {
  e2e_cleanup
  if [ -n "$installed_here" ]; then
    apt-get -o DPkg::Lock::Timeout=900 purge -y -q velmora >"$pkgdir/purge.log" 2>&1 ||
      echo "could not remove the velmora package: $(tail -n 3 "$pkgdir/purge.log")"
  fi
  rm -rf "$pkgdir"
}
trap finish EXIT

# Built as a packager does (dpkg-buildpackage), twice in two folders: the same bytes, hardened.
stage_tally debian_package bash "$VELMORA_ROOT/tests/package/debian_package.sh" "$pkgdir/debian"
# Built as Debian's buildds and sbuild build it: in a clean root of each release that holds only
# the build essentials and the Build-Depends, as an ordinary user, the tests under three
# locales, then checked with that release's own tools. The roots are cached in build/buildd.
for release in ${VELMORA_BUILDD_RELEASES-bookworm trixie}; do
  stage_tally "buildd_$release" bash "$VELMORA_ROOT/tests/package/buildd_package.sh" "$release" \
    "$VELMORA_ROOT/build/buildd/$release"
done
deb=$(ls "$pkgdir"/debian/first/velmora_*_*.deb 2>/dev/null | head -n 1)
changes=$(ls "$pkgdir"/debian/first/velmora_*_*.changes 2>/dev/null | head -n 1)
[ -n "$deb" ] && [ -n "$changes" ] || stage_end

# What goes where: a toy in /usr/games, its manual page in section 6, Debian's documents.
contents=$(dpkg-deb -c "$deb" 2>/dev/null)
depends=$(dpkg-deb -f "$deb" Depends 2>/dev/null)
missing=""
for f in ./usr/games/velmora ./usr/share/man/man6/velmora.6.gz \
         ./usr/share/applications/org.velmora.Velmora.desktop \
         ./usr/share/metainfo/org.velmora.Velmora.metainfo.xml \
         ./usr/share/doc/velmora/copyright ./usr/share/doc/velmora/changelog.Debian.gz; do
  echo "$contents" | grep -q " $f\$" || missing="$missing $f"
done
for dep in libqt6widgets6 qt6-qpa-plugins "fonts-ipafont-gothic | fonts-ipaexfont-gothic" \
           "fonts-ipafont-mincho | fonts-ipaexfont-mincho"; do
  echo "$depends" | grep -qF "$dep" || missing="$missing Depends:[$dep]"
done
# The About dialog's version line is set in Liberation Serif; another serif face does too.
dpkg-deb -f "$deb" Recommends 2>/dev/null | grep -qw fonts-liberation2 ||
  missing="$missing Recommends:fonts-liberation2"
if [ -n "$missing" ]; then
  stage_fail package_deb "the package lacks$missing"
elif [ "$(dpkg-deb -f "$deb" Section)" != games ]; then
  stage_fail package_deb "section $(dpkg-deb -f "$deb" Section), not games"
else
  stage_pass package_deb
fi

# lintian prints one line per error (E:) or warning (W:); overridden tags are not shown.
lintian_out=$(lintian "$changes" 2>&1 | grep -v '^running with root privileges')
[ -z "$lintian_out" ] || echo "$lintian_out" | sed 's/^/lintian: /'
if echo "$lintian_out" | grep -qE '^[EW]: '; then
  stage_fail lintian_clean "$(echo "$lintian_out" | grep -cE '^[EW]: ') errors and warnings"
elif ! lintian --version >/dev/null 2>&1; then
  stage_fail lintian_clean "lintian did not run"
else
  stage_pass lintian_clean
fi

if [ "$(id -u)" -ne 0 ]; then
  stage_skip package_install "installing the package needs root"
  stage_end
fi
if dpkg-query -W -f='${Status}' velmora 2>/dev/null | grep -q '^install ok installed'; then
  stage_skip package_install "a velmora package is installed already; left as it is"
  stage_end
fi
# Some minimal images tell dpkg to leave out manual pages; this one is asked for.
if ! DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 \
       -o DPkg::Options::=--path-include=/usr/share/man/man6/velmora.6.gz \
       install -y -q --no-install-recommends "$deb" >"$pkgdir/install.log" 2>&1; then
  stage_fail package_install "apt-get install: $(tail -n 5 "$pkgdir/install.log" | tr '\n' ' ')"
  stage_end
fi
installed_here=1
stage_pass package_install

# Run as a user's shell finds it, and with no display at all.
run_installed() {
  env -u DISPLAY -u WAYLAND_DISPLAY PATH=/usr/local/bin:/usr/bin:/bin:/usr/games \
    timeout 10 velmora "$@" 2>&1
}
out=$(run_installed --help) && [ "$(echo "$out" | head -n 1)" = "Usage: velmora [--help | --version]" ] &&
  stage_pass installed_help || stage_fail installed_help "$(echo "$out" | head -n 2 | tr '\n' ' ')"
out=$(run_installed --version) && [ "$(echo "$out" | head -n 1)" = "velmora 1.0.0" ] &&
  stage_pass installed_version || stage_fail installed_version "$(echo "$out" | head -n 2 | tr '\n' ' ')"

# The page as man shows it: name line, a menu caption with its reading and meaning, the
# settings file, exit status and environment; with no Japanese letters (LC_ALL=C), the readings.
page=$(LC_ALL=C.UTF-8 MANPAGER=cat MANWIDTH=100 man velmora 2>&1)
missing=""
for needle in "velmora - snow falling behind window panes" \
              "窓の種類 mado no shurui (kind of window)" "~/.config/velmora/velmora.ini" \
              "--version" "EXIT STATUS" "QT_QPA_PLATFORM" "XDG_CONFIG_HOME"; do
  echo "$page" | grep -qF -- "$needle" || missing="$missing [$needle]"
done
page_c=$(LC_ALL=C MANPAGER=cat MANWIDTH=100 man velmora 2>&1)
for needle in "mado no shurui (kind of window)" "shuuryou (exit)" "ENVIRONMENT"; do
  echo "$page_c" | grep -qF -- "$needle" || missing="$missing [LC_ALL=C: $needle]"
done
[ -z "$missing" ] && stage_pass man_page || stage_fail man_page "man velmora lacks$missing: $(echo "$page" | head -n 2)"

# The installed desktop entry names the window class that the installed program's window has,
# so that docks and task lists tie the two together.
wanted=$(sed -n 's/^StartupWMClass=//p' /usr/share/applications/org.velmora.Velmora.desktop)
if ! e2e_start_x "$pkgdir"; then
  stage_fail startup_wm_class "no X server with a window manager"
else
  mkdir -m 700 "$pkgdir/runtime"
  XDG_RUNTIME_DIR="$pkgdir/runtime" e2e_spawn "$pkgdir/velmora.log" /usr/games/velmora
  app=$E2E_LAST_PID
  _class() { xdotool search --pid "$app" 2>/dev/null | while read -r w; do
               xprop -id "$w" WM_CLASS 2>/dev/null | sed -n 's/.*= "[^"]*", "\([^"]*\)"/\1/p'
             done | head -n 1; }
  _has_class() { [ -n "$(_class)" ]; }
  wait_until 10 _has_class
  class=$(_class)
  if [ -n "$wanted" ] && [ "$class" = "$wanted" ]; then
    stage_pass startup_wm_class
  else
    stage_fail startup_wm_class "StartupWMClass [$wanted], the window's class [$class]"
  fi
  e2e_cleanup
fi
stage_end
