#!/usr/bin/env bash
# How the Debian root of another release is chosen and cached: the archive read from apt's
# sources in either format (never a third-party or disabled one), the per-release package
# lists, and the stamp that decides whether a root made earlier serves. Run by ctest; makes
# no root.
set -u
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
bad=0
check() {  # check WHAT GOT WANT
  if [ "$2" != "$3" ]; then echo "FAIL $1: got [$2], want [$3]"; bad=1; else echo "ok   $1"; fi
}
. "$root/scripts/debian-root.sh"

# --- root_mirrors: each case is a sources file (\n for new lines) and the mirror lines wanted
# for trixie on a bookworm machine (; between lines).
while IFS='|' read -r name file text want; do
  printf '%b' "$text" >"$work/$file"
  got=$(root_mirrors trixie bookworm "$work/$file" | paste -sd';')
  check "mirrors: $name" "$got" "$want"
  rm -f "$work/$file"
done <<'CASES'
deb822 with updates and security|debian.sources|Types: deb\nURIs: http://deb.debian.org/debian\nSuites: bookworm bookworm-updates\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n\nTypes: deb\nURIs: http://deb.debian.org/debian-security\nSuites: bookworm-security\nComponents: main\n|deb http://deb.debian.org/debian trixie main;deb http://deb.debian.org/debian trixie-updates main;deb http://deb.debian.org/debian-security trixie-security main
a local mirror, one-line format|sources.list|# a comment\ndeb [arch=amd64 signed-by=/k.gpg] http://mirror.example/debian bookworm main contrib\ndeb-src http://mirror.example/debian bookworm main\n|deb http://mirror.example/debian trixie main contrib
third-party and disabled entries left out|x.sources|Types: deb\nURIs: https://deb.nodesource.com/node_20.x\nSuites: nodistro\nComponents: main\n\nTypes: deb\nURIs: http://old.example/debian\nSuites: bookworm\nComponents: main\nEnabled: no\n\nTypes: deb\nURIs: http://deb.debian.org/debian\nSuites: bookworm\nComponents: main\n|deb http://deb.debian.org/debian trixie main
source entries only|src.sources|Types: deb-src\nURIs: http://deb.debian.org/debian\nSuites: bookworm\nComponents: main\n|
security without the archive|sec.list|deb http://deb.debian.org/debian-security bookworm-security main\n|
another release's archive|old.list|deb http://deb.debian.org/debian bullseye main\n|
a suite continued on the next line|wrap.sources|Types: deb\nURIs: http://deb.debian.org/debian\nSuites: bookworm\n bookworm-updates\nComponents: main\n|deb http://deb.debian.org/debian trixie main;deb http://deb.debian.org/debian trixie-updates main
CASES

# --- package_list: a release's own list stands in for the common one of the same name
VELMORA_ROOT="$work/tree"
mkdir -p "$work/tree/scripts/packages/trixie"
printf 'a\n' >"$work/tree/scripts/packages/build.txt"
printf 'b\n' >"$work/tree/scripts/packages/trixie/build.txt"
check "package_list: the release's own" "$(package_list build trixie)" \
  "$work/tree/scripts/packages/trixie/build.txt"
check "package_list: the common one elsewhere" "$(package_list build bookworm)" \
  "$work/tree/scripts/packages/build.txt"
VELMORA_ROOT="$root"

# --- list_packages
printf '# comment\nzlib1g-dev\ncmake  # why\n\nmake\n' >"$work/one.txt"
printf 'make\nabc\n' >"$work/two.txt"
check "list_packages: sorted, each once, no comments" \
  "$(list_packages "$work/one.txt" "$work/two.txt" | paste -sd,)" "abc,cmake,make,zlib1g-dev"
m="deb http://deb.debian.org/debian trixie main"
# root_fits, each case: the packages and archive a root was made with, those asked for now,
# whether it serves (yes/no)
while IFS='|' read -r name made_with made_from asked asked_from want; do
  root_stamp trixie "$made_from" "$(tr ' ' '\n' <<<"$made_with")" >"$work/stamp"
  got=no
  root_fits "$work/stamp" trixie "$asked_from" "$(tr ' ' '\n' <<<"$asked")" && got=yes
  check "root_fits: $name" "$got" "$want"
done <<'CASES'
the same packages in another order|cmake make qt6-base-dev|deb http://a/debian trixie main|qt6-base-dev make cmake|deb http://a/debian trixie main|yes
fewer packages|cmake make qt6-base-dev|deb http://a/debian trixie main|make|deb http://a/debian trixie main|yes
a package more|cmake make|deb http://a/debian trixie main|cmake make xvfb|deb http://a/debian trixie main|no
another archive|cmake make|deb http://a/debian trixie main|cmake make|deb http://b/debian trixie main|no
CASES
check "root_fits: no stamp" "$(root_fits "$work/none" trixie "$m" make || echo no)" no

# --- mounted_under: a folder with a mount below it is never removed
check "mounted_under: /proc is" "$(mounted_under /proc && echo yes)" "yes"
check "mounted_under: a new folder is not" "$(mounted_under "$work" || echo no)" "no"

# --- without root, making a root says what it needs and fails (as nobody, when run as root)
# The scripts are copied where nobody can read them: the tree may sit in a private folder.
as_user=()
scripts=$(mktemp -d)
trap 'rm -rf "$work" "$scripts"' EXIT
mkdir -p "$scripts/scripts/packages"
cp "$root/scripts/debian-root.sh" "$root/scripts/lib.sh" "$scripts/scripts/"
cp "$root/scripts/packages/build.txt" "$scripts/scripts/packages/"
chmod -R a+rX "$scripts"
[ "$(id -u)" -ne 0 ] || as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
out=$(cd / && "${as_user[@]}" env -u VELMORA_ROOT bash "$scripts/scripts/debian-root.sh" \
  make trixie "$work/r" build 2>&1)
check "not root: make fails" "$?" 1
case "$out" in *"needs root"*) r=said ;; *) r="$out" ;; esac
check "not root: make says why" "$r" said
[ ! -e "$work/r" ]
check "not root: nothing made" "$?" 0

exit "$bad"
