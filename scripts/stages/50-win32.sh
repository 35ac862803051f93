#!/usr/bin/env bash
# The Windows stage: cross-builds velmora.exe with mingw-w64, checks that it is one file that
# needs only the system's DLLs, carries its resources and stays small, then runs the backend's
# tests and the desktop scenarios under Wine on Xvfb with openbox, and checks the ZIP download.
. "$(dirname "$0")/../lib.sh"
stage_begin 50-win32 build win32
build="$VELMORA_ROOT/build/win32"
exe="$build/platform/win32/velmora.exe"

# Warnings stop this build: here we chose the compiler.
stage_build build cmake --preset win32 -DVELMORA_WERROR=ON
stage_build build cmake --build --preset win32 -j "$VELMORA_JOBS"
# The helper programs that read the X side of the desktop, built for this machine.
stage_build build_e2e_tools cmake --preset e2e-tools
stage_build build_e2e_tools cmake --build --preset e2e-tools -j "$VELMORA_JOBS"
stage_pass build

# Only DLLs that every Windows has (WTSAPI32 tells of a locked session): no libstdc++, libgcc or
# winpthread beside the program.
system_dlls=" KERNEL32.dll USER32.dll GDI32.dll msvcrt.dll ADVAPI32.dll SHELL32.dll COMCTL32.dll ole32.dll WTSAPI32.dll "
imports=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p')
foreign=""
for dll in $imports; do
  case "$system_dlls" in *" $dll "*) ;; *) foreign="$foreign $dll" ;; esac
done
if [ -z "$imports" ]; then
  stage_fail system_dlls_only "no import table read from $exe"
elif [ -n "$foreign" ]; then
  stage_fail system_dlls_only "imports$foreign"
else
  stage_pass system_dlls_only
fi

stripped=$(mktemp)
x86_64-w64-mingw32-strip -o "$stripped" "$exe"
size=$(stat -c %s "$stripped")
rm -f "$stripped"
if [ "$size" -lt 1048576 ]; then
  stage_pass size_under_1mb
  echo "velmora.exe: $size bytes stripped"
else
  stage_fail size_under_1mb "$size bytes stripped"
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
if [ -n "$MISSING" ]; then stage_fail resources "lacks$MISSING"; else stage_pass resources; fi

stage_tally e2e_wine bash "$VELMORA_ROOT/tests/e2e/wine/run.sh" "$exe" \
  "$VELMORA_ROOT/build/e2e-tools/tests/e2e" "$build/wineprefix" \
  "$build/platform/win32/velmora_win32_tests.exe" "$build/platform/win32/velmora_profile_tests.exe" \
  "$build/tests/golden/velmora_golden_tests.exe"

# The download: velmora-1.0.0-win64.zip as a Windows user unpacks it.
stage_tally windows_zip bash "$VELMORA_ROOT/tests/package/windows_zip.sh" "$build" "$build/wineprefix"

# Hardening, and the same velmora.exe and ZIP from a second build in another folder.
stage_tally windows_binary bash "$VELMORA_ROOT/tests/package/windows_binary.sh" "$build"
stage_end
