#!/usr/bin/env bash
# debian_package.sh OUT: builds the Debian package as a packager does, `dpkg-buildpackage -us
# -uc -b` (which runs the tests) on a clean copy of the sources in OUT/first/velmora, then
# again later in another folder, OUT/second/elsewhere/velmora, without the tests; checks that
# the two builds gave the same .deb files byte for byte, and that the packaged program is
# hardened (PIE, full RELRO with immediate binding, stack protector, fortified calls:
# hardening-check and readelf). Prints PASS/FAIL lines; the packages of the first build stay in
# OUT/first.
set -u
out=$(mkdir -p "${1:?usage: debian_package.sh OUT}" && cd "$1" && pwd) || exit 1
root=$(cd "$(dirname "$0")/../.." && pwd)
jobs=${VELMORA_JOBS:-$(nproc)}
pass() { echo "PASS $1"; }
fail() { echo "FAIL $1: $2"; }
source "$root/tests/package/lib.sh"

# package DIR [second]: builds in DIR/velmora, the packages land in DIR; the second build
# skips the tests, which must not change the package, and runs in another environment.
package() {
  local options="parallel=$jobs" profiles=()
  [ "${2:-}" = second ] && options="$options nocheck" && profiles=(-Pnocheck)
  rm -rf "$1" && copy_sources "$1/velmora" &&
    (cd "$1/velmora" && { [ "${2:-}" != second ] || other_environment; } &&
       DEB_BUILD_OPTIONS="$options" timeout 1200 \
       dpkg-buildpackage -us -uc -b "${profiles[@]}" >"$1/build.log" 2>&1)
}

first="$out/first"
if ! package "$first"; then
  fail package_built "dpkg-buildpackage: $(tail -n 8 "$first/build.log" | tr '\n' ' ')"
  exit 0
fi
deb=$(ls "$first"/velmora_*_*.deb 2>/dev/null | head -n 1)
dbgsym=$(ls "$first"/velmora-dbgsym_*_*.deb 2>/dev/null | head -n 1)
if [ -z "$deb" ] || [ -z "$dbgsym" ] || ! ls "$first"/velmora_*.changes >/dev/null 2>&1; then
  listing=$(ls "$first" | tr '\n' ' ')
  fail package_built "no velmora .deb, -dbgsym .deb and .changes in $first: $listing"
  exit 0
fi
pass package_built
# dh_auto_test ran the unit and flow tests, and they passed.
if grep -qE '^100% tests passed, 0 tests failed out of [1-9]' "$first/build.log"; then
  pass package_tests
else
  fail package_tests "no passing test run in the package build"
fi
# The compiler ran with the distribution's flags, warnings and all, and none stopped it.
if grep -qE -- '-Werror( |$)' "$first/build.log"; then
  fail distribution_flags "-Werror in the package build"
elif ! grep -q -- "-ffile-prefix-map=$first/velmora=." "$first/build.log" ||
     ! grep -q -- '-D_FORTIFY_SOURCE=2' "$first/build.log"; then
  fail distribution_flags "no dpkg-buildflags in the compiler's command lines"
else
  pass distribution_flags
fi

program="$out/unpacked/usr/games/velmora"
rm -rf "$out/unpacked" && dpkg-deb -x "$deb" "$out/unpacked"
problems=""
if [ ! -f "$program" ]; then
  problems=" no usr/games/velmora"
else
  # No program linked on Debian 12 or 13 can show control-flow or branch protection: Debian's
  # C start files (glibc's Scrt1.o, crti.o, crtn.o) carry no IBT and SHSTK properties, and the
  # linker keeps them only where every input has them. Debian 13's checker asks for branch
  # protection as well, which Debian 12's does not know.
  unprotected=(--nocfprotection)
  hardening-check --help 2>&1 | grep -q -- --nobranchprotection && unprotected+=(--nobranchprotection)
  hardening-check "${unprotected[@]}" "$program" >"$out/hardening.log" 2>&1 ||
    problems="$problems hardening-check:[$(grep -E ': no' "$out/hardening.log" | tr '\n' ' ')]"
  readelf -hldW "$program" >"$out/readelf.log" 2>&1
  grep -qE 'Type:[[:space:]]+DYN' "$out/readelf.log" || problems="$problems not-pie"
  grep -qE '\(FLAGS_1\).*\bPIE\b' "$out/readelf.log" || problems="$problems no-pie-flag"
  grep -q 'GNU_RELRO' "$out/readelf.log" || problems="$problems no-relro"
  grep -qE '\(FLAGS\).*\bBIND_NOW\b' "$out/readelf.log" || problems="$problems no-bind-now"
  grep -qaF -e "$first" -e "$root" "$program" && problems="$problems build-path"
fi
[ -z "$problems" ] && pass package_hardened ||
  fail package_hardened "the packaged program:$problems"

# The source package as it would be uploaded: the upstream tarball (everything but debian/) and
# dpkg-source's; lintian finds no error or warning in it.
src="$out/source"
version=$(dpkg-parsechangelog -l "$root/debian/changelog" -SVersion)
if ! { rm -rf "$src" && copy_sources "$src/velmora" &&
       tar -C "$src" --exclude=velmora/debian --sort=name --mtime=@0 --owner=0 --group=0 \
         -cf - velmora | gzip -n >"$src/velmora_${version%-*}.orig.tar.gz" &&
       (cd "$src/velmora" && timeout 300 dpkg-buildpackage -S -us -uc -d >"$src/build.log" 2>&1); }
then
  fail source_package "dpkg-buildpackage -S: $(tail -n 5 "$src/build.log" | tr '\n' ' ')"
elif ! lintian "$src"/velmora_*.dsc >"$src/lintian.log" 2>&1 &&
     ! grep -qE '^[EW]: ' "$src/lintian.log"; then
  fail source_package "lintian did not run: $(head -n 3 "$src/lintian.log" | tr '\n' ' ')"
elif grep -qE '^[EW]: ' "$src/lintian.log"; then
  fail source_package "lintian: $(grep -E '^[EW]: ' "$src/lintian.log" | tr '\n' ' ')"
else
  pass source_package
fi
rm -rf "$src"

# The second build skips the tests, to stay within a CI machine's time, and runs in another
# time zone, locale and umask.
second="$out/second/elsewhere"
sleep 1  # another second on the clock than the first build's
if ! package "$second" second; then
  fail package_reproducible "the second build: $(tail -n 8 "$second/build.log" | tr '\n' ' ')"
  exit 0
fi
differ=""
for f in "$deb" "$dbgsym"; do
  cmp -s "$f" "$second/$(basename "$f")" || differ="$differ $(basename "$f")"
done
if [ -z "$differ" ]; then
  pass package_reproducible
else
  fail package_reproducible "two builds from two folders differ in$differ"
fi
rm -rf "$out/second" "$out/unpacked"
