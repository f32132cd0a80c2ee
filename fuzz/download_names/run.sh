#!/usr/bin/env bash
# Builds the installer-name cleaner's fuzzer and runs it for a bounded time.
#   fuzz/download_names/run.sh [build-dir]      (default: build-fuzz-names)
#   NAMES_FUZZ_SECONDS=600 fuzz/download_names/run.sh
# Exits non-zero when the fuzzer finds a crash or a broken property; the reproducer is left in
# the build directory.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
out="${1:-build-fuzz-names}"
mkdir -p "$out"
out="$(cd "$out" && pwd)"

cxx="${NAMES_FUZZ_CXX:-clang++}"
command -v "$cxx" >/dev/null || cxx=clang++-14

"$cxx" -std=c++2b -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all \
    -I"$root/src/core" \
    "$here/download_names_fuzz.cpp" "$root/src/core/download_names.cpp" \
    -o "$out/download_names_fuzz"

seeds="$out/seeds"
corpus="$out/corpus"
mkdir -p "$seeds" "$corpus"
printf '../../etc/evil.AppImage' >"$seeds/s0"
printf 'C:\\Temp\\setup.exe' >"$seeds/s1"
printf 'my setup (1).exe' >"$seeds/s2"
printf '...setup.deb...' >"$seeds/s3"
printf 'Foo.APPIMAGE' >"$seeds/s4"
printf '\xd9\x88\xd9\x84\xd9\x86.msi' >"$seeds/s5"

cat >"$out/names.dict" <<'DICT'
".exe"
".msi"
".appimage"
".AppImage"
".deb"
".DEB"
"/"
"\\"
".."
"\xd9\x88"
DICT

"$out/download_names_fuzz" -max_total_time="${NAMES_FUZZ_SECONDS:-20}" -timeout=10 -rss_limit_mb=2048 \
    -max_len=4096 -dict="$out/names.dict" -artifact_prefix="$out/" -print_final_stats=1 \
    "$corpus" "$seeds"
