#!/usr/bin/env bash
# The Windows stage: cross-builds velmora.exe with mingw-w64, checks that it is one file that
# needs only the system's DLLs, carries its resources and stays small, then runs the backend's
# tests and the desktop scenarios under Wine on Xvfb with openbox, and checks the ZIP download.
set -uo pipefail
root=${VELMORA_ROOT:-$(cd "$(dirname "$0")/../.." && pwd)}
export VELMORA_RESULTS=${VELMORA_RESULTS:-$root/build/results}
mkdir -p "$VELMORA_RESULTS"
source "$root/scripts/lib.sh"
jobs=${VELMORA_JOBS:-$(nproc)}
build="$root/build/win32"
exe="$build/platform/win32/velmora.exe"

passed=0
failed=0
pass() { echo "PASS $1"; passed=$((passed + 1)); }
fail() { echo "FAIL $1: $2"; failed=$((failed + 1)); }
finish() { record 50-win32 "$passed" "$failed"; }
trap finish EXIT

mkdir -p "$build"
if ! (cd "$root" && cmake --preset win32 -DVELMORA_WERROR=ON >"$build/configure.log" 2>&1 &&
      cmake --build --preset win32 -j "$jobs" >"$build/build.log" 2>&1); then
  tail -n 30 "$build/configure.log" "$build/build.log" 2>/dev/null
  fail build "velmora.exe did not build"
  exit 1
fi
pass build

# Only DLLs that every Windows has: no libstdc++, libgcc or winpthread beside the program.
system_dlls=" KERNEL32.dll USER32.dll GDI32.dll msvcrt.dll ADVAPI32.dll SHELL32.dll COMCTL32.dll ole32.dll "
imports=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p')
foreign=""
for dll in $imports; do
  case "$system_dlls" in *" $dll "*) ;; *) foreign="$foreign $dll" ;; esac
done
if [ -z "$imports" ]; then
  fail system_dlls_only "no import table read from $exe"
elif [ -n "$foreign" ]; then
  fail system_dlls_only "imports$foreign"
else
  pass system_dlls_only
fi

stripped=$(mktemp)
x86_64-w64-mingw32-strip -o "$stripped" "$exe"
size=$(stat -c %s "$stripped")
rm -f "$stripped"
if [ "$size" -lt 1048576 ]; then
  pass size_under_1mb
  echo "velmora.exe: $size bytes stripped"
else
  fail size_under_1mb "$size bytes stripped"
fi

# The icon, the version 1.0.0 and the manifest, as Explorer and the loader read them.
# MISSING is set to what the decoded resources lack, with windres's status when it failed.
_resources_missing() {
  local rc=0 resources
  resources=$(x86_64-w64-mingw32-windres --input-format=coff -i "$exe" -O rc 2>"$build/windres.err") ||
    rc=$?
  MISSING=""
  grep -qF 'RT_GROUP_ICON' <<<"$resources" || MISSING="$MISSING icon"
  grep -qF 'FILEVERSION 1, 0, 0, 0' <<<"$resources" || MISSING="$MISSING version"
  grep -qF '"ProductVersion", "1.0.0"' <<<"$resources" || MISSING="$MISSING product-version"
  grep -qF 'RT_MANIFEST' <<<"$resources" || MISSING="$MISSING manifest"
  grep -qF 'Microsoft.Windows.Common-Controls' <<<"$resources" ||
    MISSING="$MISSING common-controls"
  grep -qF 'PerMonitorV2' <<<"$resources" || MISSING="$MISSING dpi-awareness"
  if [ -n "$MISSING" ] && [ "$rc" -ne 0 ]; then
    MISSING="$MISSING (windres status $rc: $(head -c 300 "$build/windres.err"))"
  fi
}
# One CI run on two cores once read the version as missing from a file that has it; a second
# reading of the same file tells such a slip from a resource that is really missing.
_resources_missing
if [ -n "$MISSING" ]; then
  echo "INFO resources: the first reading lacks$MISSING; reading again"
  _resources_missing
fi
if [ -n "$MISSING" ]; then fail resources "lacks$MISSING"; else pass resources; fi

log=$(mktemp)
bash "$root/tests/e2e/wine/run.sh" "$exe" "$build/wineprefix" \
  "$build/platform/win32/velmora_win32_tests.exe" "$build/platform/win32/velmora_profile_tests.exe" \
  2>&1 | tee "$log"
passed=$((passed + $(grep -c '^PASS ' "$log")))
failed=$((failed + $(grep -c '^FAIL ' "$log")))
rm -f "$log"

# The download: velmora-1.0.0-win64.zip as a Windows user unpacks it.
zip_log=$(bash "$root/tests/package/windows_zip.sh" "$build" "$build/wineprefix" 2>&1)
echo "$zip_log"
passed=$((passed + $(grep -c '^PASS ' <<<"$zip_log")))
failed=$((failed + $(grep -c '^FAIL ' <<<"$zip_log")))

# Hardening, and the same velmora.exe and ZIP from a second build in another folder.
binary_log=$(bash "$root/tests/package/windows_binary.sh" "$build" 2>&1)
binary_status=$?
echo "$binary_log"
passed=$((passed + $(grep -c '^PASS ' <<<"$binary_log")))
failed=$((failed + $(grep -c '^FAIL ' <<<"$binary_log")))
[ "$binary_status" -eq 0 ] || fail binary_checks "windows_binary.sh ended with status $binary_status"
[ "$failed" -eq 0 ]
