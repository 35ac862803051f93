#!/usr/bin/env bash
# The unit and flow tests once more, built with AddressSanitizer and UndefinedBehaviorSanitizer.
set -uo pipefail
. "$VELMORA_ROOT/scripts/lib.sh"
cd "$VELMORA_ROOT"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
cmake --preset asan >/dev/null || { record 20-sanitize 0 1; exit 1; }
cmake --build --preset asan -j "$VELMORA_JOBS" || { record 20-sanitize 0 1; exit 1; }
ctest_stage 20-sanitize build/asan
