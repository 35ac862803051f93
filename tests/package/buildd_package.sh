#!/usr/bin/env bash
# buildd_package.sh RELEASE OUT: builds the Debian package as Debian's buildds and sbuild do, in
# a clean root of RELEASE (bookworm, trixie) that holds only the build essentials and the
# Build-Depends (tests/package/buildd.sh, cached under build/buildd), as an ordinary user, with
# the tests on: dpkg-buildpackage under ja_JP.UTF-8, then the same tests again under C.UTF-8
# and de_DE.UTF-8. Then, with that release's own tools: Depends pins the exact Qt private ABI
# that the root's Qt provides, lintian finds no error or warning, hardening-check finds every
# feature its version knows that a program of the release can carry (hardening_options), the
# metainfo validates and man shows the page without a warning.
# Prints PASS/FAIL/SKIP lines; the packages and logs stay in OUT, the unpacked root in OUT/root
# only when a step failed (until the next run).
set -u
release=${1:?usage: buildd_package.sh RELEASE OUT}
out=$(mkdir -p "${2:?usage: buildd_package.sh RELEASE OUT}" && cd "$2" && pwd) || exit 1
root=$(cd "$(dirname "$0")/../.." && pwd)
jobs=${VELMORA_JOBS:-$(nproc)}
cache=${VELMORA_BUILDD_CACHE:-$root/build/buildd}
source "$root/tests/package/lib.sh"
source "$root/tests/package/buildd.sh"
pass() { echo "PASS buildd_${release}_$1"; }
fail() { echo "FAIL buildd_${release}_$1: $2"; }

if [ "$(id -u)" -ne 0 ]; then
  echo "SKIP buildd_$release: making and entering a build root needs root"
  exit 0
fi
if ! command -v mmdebstrap >/dev/null; then
  fail root "mmdebstrap is not installed"
  exit 0
fi
if ! tarball=$(buildd_root "$release" "$cache" 2>"$out/root.err"); then
  fail root "$(cat "$out/root.err")"
  exit 0
fi

# A fresh root from the cached one, the sources in it as the build user's.
chroot="$out/root"
rm -rf "$chroot" && mkdir -p "$chroot" && tar -C "$chroot" -xf "$tarball" || {
  fail root "could not unpack $tarball"
  exit 0
}
user_id=$(awk -F: -v u="$BUILDD_USER" '$1 == u { print $3 ":" $4 }' "$chroot/etc/passwd")
copy_sources "$chroot/build/velmora" && chown -R "$user_id" "$chroot/build"

# in_root LOCALE CMD...: CMD as the build user in /build/velmora under LOCALE.
in_root() {
  local locale=$1
  shift
  buildd_as_user "$chroot" env LANG="$locale" LC_ALL="$locale" \
    DEB_BUILD_OPTIONS="parallel=$jobs" sh -c 'cd /build/velmora && exec "$@"' _ "$@"
}

# ctest_verdict LOG NAME: one line per run of the tests, its skips named.
ctest_verdict() {
  local line skipped
  line=$(grep -E 'tests passed, [0-9]+ tests? failed out of [0-9]+' "$1" | tail -n 1)
  skipped=$(grep -cE '^[[:space:]]*[0-9]+ - .* \(Skipped\)$' "$1")
  if echo "$line" | grep -qE '^100% tests passed, 0 tests failed out of [1-9]'; then
    pass "$2"
    [ "$skipped" -eq 0 ] || { echo "  $skipped of them skipped here:"
                               grep -E '\(Skipped\)$' "$1" | sed -E 's/^[[:space:]]*[0-9]+ - ([^ ]+).*/    \1/'; }
  else
    fail "$2" "${line:-no test summary}: $(grep -E '\((Failed|Timeout|SEGFAULT|Subprocess aborted)\)' "$1" |
                                          head -n 5 | tr -s '\t\n' '  ')"
  fi
}

first_locale=${BUILDD_LOCALES##* }
if ! in_root "$first_locale" timeout 1800 dpkg-buildpackage -us -uc -b >"$out/build.log" 2>&1; then
  fail built "dpkg-buildpackage under $first_locale: $(tail -n 8 "$out/build.log" | tr '\n' ' ')"
  exit 0
fi
deb=$(ls "$chroot"/build/velmora_*_*.deb 2>/dev/null | head -n 1)
[ -n "$deb" ] || { fail built "no velmora .deb: $(ls "$chroot/build" | tr '\n' ' ')"; exit 0; }
pass built
ctest_verdict "$out/build.log" "tests_$first_locale"
obj=$(cd "$chroot/build/velmora" && ls -d obj-* 2>/dev/null | head -n 1)
for locale in $BUILDD_LOCALES; do
  [ "$locale" = "$first_locale" ] && continue
  in_root "$locale" ctest --test-dir "$obj" -j "$jobs" >"$out/ctest-$locale.log" 2>&1
  ctest_verdict "$out/ctest-$locale.log" "tests_$locale"
done

# The program uses Qt's private ABI: Depends holds the exact version that this root's Qt provides
# (qt6-base-abi on bookworm, qt6-base-private-abi on trixie).
provided=$(dpkg-query --admindir="$chroot/var/lib/dpkg" -W -f='${Provides}\n' 'libqt6core6*' \
             2>/dev/null | grep -oE 'qt6-base(-private)?-abi \(= [^)]+\)' | head -n 1)
pinned=$(dpkg-deb -f "$deb" Depends | grep -oE 'qt6-base(-private)?-abi \(= [^)]+\)')
if [ -z "$provided" ]; then
  fail qt_abi_pin "the root's libqt6core6 provides no Qt ABI (qt6-base-abi, qt6-base-private-abi)"
elif [ "$pinned" != "$provided" ]; then
  fail qt_abi_pin "Depends has [${pinned:-none}], the root's Qt provides [$provided]"
else
  pass qt_abi_pin
  echo "  (Depends: $pinned)"
fi

# The release's own checking tools, added to this root after the build.
cp /etc/resolv.conf "$chroot/etc/resolv.conf" 2>/dev/null
if ! buildd_enter "$chroot" sh -c 'apt-get update -q && DEBIAN_FRONTEND=noninteractive \
       apt-get install -y -q --no-install-recommends lintian devscripts appstream man-db' \
       >"$out/tools.log" 2>&1; then
  fail tools "could not install lintian, devscripts, appstream, man-db: $(tail -n 3 "$out/tools.log" | tr '\n' ' ')"
  exit 0
fi
changes=$(cd "$chroot/build" && ls velmora_*_*.changes | head -n 1)
lintian_out=$(buildd_as_user "$chroot" sh -c 'cd /build && lintian "$1"' _ "$changes" 2>&1)
lintian_rc=$?
[ -z "$lintian_out" ] || echo "$lintian_out" | sed 's/^/  lintian: /'
if echo "$lintian_out" | grep -qE '^[EW]: '; then
  fail lintian "$(echo "$lintian_out" | grep -cE '^[EW]: ') errors and warnings"
elif [ "$lintian_rc" -ne 0 ]; then
  fail lintian "lintian ended with status $lintian_rc"
else
  pass lintian
fi

rm -rf "$chroot/build/unpacked" && dpkg-deb -x "$deb" "$chroot/build/unpacked"
# Every feature this release's hardening-check knows that a program of the release can carry.
if ! options=$(hardening_options buildd_as_user "$chroot"); then
  fail hardened "no probe program could be built with the release's flags"
fi
read -r -a options <<<"$(echo $options)"
hardening=$(buildd_enter "$chroot" hardening-check "${options[@]}" /build/unpacked/usr/games/velmora 2>&1)
if [ $? -eq 0 ]; then
  pass hardened
else
  fail hardened "$(echo "$hardening" | grep -E ': no' | tr -s ' \n' '  ')"
fi
echo "$hardening" | sed 's/^/  /'

metainfo=/build/unpacked/usr/share/metainfo/org.velmora.Velmora.metainfo.xml
if validation=$(buildd_as_user "$chroot" appstreamcli validate --no-net "$metainfo" 2>&1); then
  pass metainfo_valid
else
  fail metainfo_valid "$(buildd_enter "$chroot" appstreamcli --version | tr '\n' ' ')$(echo "$validation" | head -n 5 | tr '\n' ' ')"
fi

cp "$root/tests/cli/manual_page_test.sh" "$chroot/build/manual_page_test.sh"
if page=$(buildd_as_user "$chroot" bash /build/manual_page_test.sh \
            /build/unpacked/usr/share/man/man6/velmora.6.gz 2>&1); then
  pass manual_page
else
  fail manual_page "$(echo "$page" | grep '^FAIL' | head -n 3 | tr '\n' ' ')"
fi

# The packages stay, the root (a gigabyte) goes.
cp "$chroot"/build/velmora*.deb "$chroot"/build/velmora_*.changes "$out"/ 2>/dev/null
rm -rf "$chroot"
