#!/usr/bin/env bash
# The unit and flow tests once more, built with AddressSanitizer and UndefinedBehaviorSanitizer.
. "$(dirname "$0")/../lib.sh"
stage_begin 20-sanitize build dev

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
stage_build configure cmake --preset asan
stage_build build cmake --build --preset asan -j "$VELMORA_JOBS"
stage_ctest build/asan
stage_end
