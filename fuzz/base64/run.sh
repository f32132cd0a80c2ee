#!/usr/bin/env bash
# Builds the base64 decoder's fuzzer and runs it for a bounded time.
#   fuzz/base64/run.sh [build-dir]      (default: build-fuzz-base64)
#   BASE64_FUZZ_SECONDS=600 fuzz/base64/run.sh
# Exits non-zero when the fuzzer finds a crash or a disagreement with the reference reading; the
# reproducer is left in the build directory.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
out="${1:-build-fuzz-base64}"
mkdir -p "$out"
out="$(cd "$out" && pwd)"

cxx="${BASE64_FUZZ_CXX:-clang++}"
command -v "$cxx" >/dev/null || cxx=clang++-14

"$cxx" -std=c++2b -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all \
    -I"$root/src/core" \
    "$here/base64_fuzz.cpp" "$root/src/core/base64.cpp" \
    -o "$out/base64_fuzz"

seeds="$out/seeds"
corpus="$out/corpus"
mkdir -p "$seeds" "$corpus"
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

"$out/base64_fuzz" -max_total_time="${BASE64_FUZZ_SECONDS:-20}" -timeout=10 -rss_limit_mb=2048 \
    -max_len=4096 -dict="$out/base64.dict" -artifact_prefix="$out/" -print_final_stats=1 \
    "$corpus" "$seeds"
