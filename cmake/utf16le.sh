#!/bin/sh
# utf16le.sh IN OUT: a UTF-8 text as UTF-16LE with a byte order mark and CRLF line ends, the
# form in which regedit reads a .reg file with names outside ASCII.
set -e
{ printf '\377\376'; sed 's/\r*$/\r/' "$1" | iconv -f UTF-8 -t UTF-16LE; } > "$2"
