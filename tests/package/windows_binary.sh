#!/usr/bin/env bash
# windows_binary.sh BUILD: checks the hardening of BUILD's velmora.exe (ASLR with high entropy,
# no-execute data, the stack protector linked in, no link time in the header, no build folder
# among its bytes), then builds velmora.exe and the ZIP a second time
# from a copy of the sources in another folder, later, and compares both byte for byte with
# BUILD's. Prints PASS/FAIL lines.
set -u
build=$(cd "${1:?usage: windows_binary.sh PATH/TO/build/win32}" && pwd) || exit 1
root=$(cd "$(dirname "$0")/../.." && pwd)
jobs=${VELMORA_JOBS:-$(nproc)}
exe="$build/platform/win32/velmora.exe"
pass() { echo "PASS $1"; }
fail() { echo "FAIL $1: $2"; }
source "$root/tests/package/lib.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# IMAGE_DLLCHARACTERISTICS: HIGH_ENTROPY_VA 0x20, DYNAMIC_BASE 0x40, NX_COMPAT 0x100.
headers=$(x86_64-w64-mingw32-objdump -p "$exe" 2>&1)
flags=$(sed -n 's/^DllCharacteristics[[:space:]]*//p' <<<"$headers")
stamp=$(sed -n 's/^Time\/Date[[:space:]]*//p' <<<"$headers")
problems=""
if [ -z "$flags" ]; then
  problems=" no PE header read"
else
  for bit in 0x20:high-entropy-va 0x40:dynamic-base 0x100:nx-compat; do
    (( 0x$flags & ${bit%%:*} )) || problems="$problems ${bit#*:}"
  done
fi
# libssp's message comes along only with the stack protector's checks that call it. (No call
# of the program is one that mingw-w64 fortifies, so _FORTIFY_SOURCE leaves no trace to see.)
grep -qaF 'stack smashing detected' "$exe" || problems="$problems stack-protector"
[ "$stamp" = "Thu Jan  1 00:00:00 1970" ] || problems="$problems timestamp:[$stamp]"
grep -qaF -e "$root" -e "$build" "$exe" && problems="$problems build-path"
[ -z "$problems" ] && pass exe_hardened || fail exe_hardened "lacks$problems"

# The stack protector's runtime goes into every program of the build, test helpers too: none
# needs a libssp-0.dll that Windows and a Wine prefix do not have.
needing=""
for program in "$build"/platform/win32/*.exe; do
  x86_64-w64-mingw32-objdump -p "$program" | grep -qi 'DLL Name: libssp' &&
    needing="$needing $(basename "$program")"
done
[ -z "$needing" ] && pass no_libssp_dll || fail no_libssp_dll "libssp-0.dll needed by$needing"

# The second build: the release configuration of the same sources in another folder, time
# zone, locale and umask.
copy="$work/elsewhere/velmora"
copy_sources "$copy"
sleep 1  # another second on the clock than the first build's
if ! (cd "$copy" && other_environment &&
      timeout 300 cmake --preset win32 >"$work/configure.log" 2>&1 &&
      timeout 900 cmake --build --preset win32 -j "$jobs" --target velmora velmora_docs \
        >"$work/build.log" 2>&1 &&
      cd build/win32 && timeout 300 cpack -G ZIP -B "$work/zip2" >"$work/cpack.log" 2>&1); then
  fail reproducible_exe "the second build failed: $(tail -n 5 "$work"/*.log | tr '\n' ' ')"
  exit 0
fi
if cmp "$exe" "$copy/build/win32/platform/win32/velmora.exe" >"$work/cmp.log" 2>&1; then
  pass reproducible_exe
else
  fail reproducible_exe "$(head -n 1 "$work/cmp.log")"
fi
if ! (cd "$build" && timeout 300 cpack -G ZIP -B "$work/zip1" >"$work/cpack1.log" 2>&1); then
  fail reproducible_zip "cpack failed in $build: $(tail -n 3 "$work/cpack1.log" | tr '\n' ' ')"
elif cmp "$work/zip1/velmora-1.0.0-win64.zip" "$work/zip2/velmora-1.0.0-win64.zip" \
       >"$work/cmp.log" 2>&1; then
  pass reproducible_zip
else
  fail reproducible_zip "$(head -n 1 "$work/cmp.log")"
fi
