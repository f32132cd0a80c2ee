#!/usr/bin/env bash
# The ThreadSanitizer run: builds the project into build-tsan/ and runs the unit suites that
# start threads (worker pools, answers raced from threads, the dispatcher's workers, child
# reapers, the device lock, the sign-in operations and the shell's sign-in module) on that build.
# A data race ends the test.
# Usage: tests/sanitizer/tsan.sh [jobs]
set -euo pipefail
cd "$(dirname "$0")/../.."
jobs="${1:-$(nproc)}"
here="$PWD/tests/sanitizer"
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELUN_TSAN=ON >/dev/null
export TSAN_OPTIONS="suppressions=$here/tsan.supp:halt_on_error=1:abort_on_error=0:second_deadlock_stack=1:print_suppressions=0"
targets=(framework_test core_test shell_test speech_test sudrim_test
         signin_store_test signin_keyring_test signin_net_test signin_shell_test)
cmake --build build-tsan -j"$jobs" --target "${targets[@]}"
cd build-tsan && ctest --output-on-failure -j"$jobs" \
  -R '^(framework\.|core\.|shell\.|speech\.|sudrim\.|signin_(store|keyring|net|shell)_test$)'
