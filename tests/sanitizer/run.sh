#!/usr/bin/env bash
# The AddressSanitizer + UndefinedBehaviorSanitizer run: builds the project into build-asan/
# and runs the unit tests and the end-to-end scenarios on that build. Memory errors and
# undefined behaviour end the program at once; leaks fail unless a system library keeps them
# (lsan.supp). Usage: tests/sanitizer/run.sh [jobs]
set -euo pipefail
cd "$(dirname "$0")/../.."
jobs="${1:-$(nproc)}"
here="$PWD/tests/sanitizer"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELUN_SANITIZE=ON >/dev/null
export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:abort_on_error=0:detect_stack_use_after_return=0:strict_string_checks=1:check_initialization_order=1"
export LSAN_OPTIONS="suppressions=$here/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
cmake --build build-asan -j"$jobs"
# The fuzzers have their own run; everything else runs here.
cd build-asan && ctest --output-on-failure -j"$jobs" -E '^fuzz'
