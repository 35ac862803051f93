#!/usr/bin/env bash
# The archive that the clean build roots come from, read from apt's sources as this machine
# has them: both formats, the main and the security archive, entries that must not count.
set -u
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$root/tests/package/buildd.sh"
bad=0
check() {  # check WHAT GOT WANT
  if [ "$2" != "$3" ]; then echo "FAIL $1: got [$2], want [$3]"; bad=1; else echo "ok   $1"; fi
}

# case: name | the sources file's name | its lines (\n) | main and security archive
while IFS='|' read -r name file lines want; do
  rm -f "$work"/*
  printf '%b' "$lines" >"$work/$file"
  check "$name" "$(buildd_mirrors "$work/$file" | paste -sd' ')" "$want"
done <<'CASES'
deb822, main and security|debian.sources|Types: deb\n# http://snapshot.example/archive\nURIs: http://mirror.example/debian\nSuites: bookworm bookworm-updates\nComponents: main\n\nTypes: deb\nURIs: http://mirror.example/debian-security\nSuites: bookworm-security\nComponents: main\n|http://mirror.example/debian http://mirror.example/debian-security
deb822 without a blank line at the end|debian.sources|Types: deb\nURIs: https://m.example/debian\nSuites: bookworm|https://m.example/debian http://deb.debian.org/debian-security
deb822, source-only and disabled entries first|debian.sources|Types: deb-src\nURIs: http://src.example/debian\nSuites: bookworm\n\nTypes: deb\nEnabled: no\nURIs: http://off.example/debian\nSuites: bookworm\n\nTypes: deb deb-src\nURIs: http://on.example/debian\nSuites: bookworm\n|http://on.example/debian http://deb.debian.org/debian-security
one-line, options and comments|sources.list|# deb http://old.example/debian bookworm main\ndeb-src http://src.example/debian bookworm main\ndeb [signed-by=/usr/share/keyrings/k.gpg arch=amd64] http://one.example/debian bookworm main\ndeb http://one.example/debian-security bookworm-security main\n|http://one.example/debian http://one.example/debian-security
nothing named|sources.list|# nothing here\n|http://deb.debian.org/debian http://deb.debian.org/debian-security
CASES

# The sources of another release on the same archive.
printf 'deb http://one.example/debian bookworm main\n' >"$work/sources.list"
check "another release's sources" "$(buildd_sources trixie "$work/sources.list" | paste -sd'|')" \
  "deb http://one.example/debian trixie main|deb http://one.example/debian trixie-updates main|deb http://deb.debian.org/debian-security trixie-security main"
exit "$bad"
