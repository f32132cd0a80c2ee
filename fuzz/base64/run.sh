#!/usr/bin/env bash
# Builds the base64 decoder's fuzzer and runs it for a bounded time.
#   fuzz/base64/run.sh [build-dir]      (default: build-fuzz-base64)
#   BASE64_FUZZ_SECONDS=600 fuzz/base64/run.sh
# Exits non-zero when the fuzzer finds a crash or a disagreement with the reference reading; the
# reproducer is left in the build directory.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$here/../lib.sh"
fuzz_out "${1:-build-fuzz-base64}"
fuzz_build "${BASE64_FUZZ_CXX:-clang++}" base64_fuzz c++2b -I"$root/src/core" \
    "$here/base64_fuzz.cpp" "$root/src/core/base64.cpp"

printf 'QQ==' >"$seeds/s0"
printf 'QUJD\nREVG' >"$seeds/s1"
printf 'QUJD=*' >"$seeds/s2"
printf 'QUJD*' >"$seeds/s3"
printf '+/+/ \t\r\n' >"$seeds/s4"

cat >"$out/base64.dict" <<'DICT'
"="
"=="
"+"
"/"
"\x09"
"\x0a"
"\x0b"
"\x0c"
"\x0d"
" "
"-"
"_"
"\x80"
DICT

fuzz_run base64_fuzz "${BASE64_FUZZ_SECONDS:-20}" "$out/base64.dict" -max_len=4096
