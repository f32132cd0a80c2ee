#!/usr/bin/env bash
# Builds the installer-name cleaner's fuzzer and runs it for a bounded time.
#   fuzz/download_names/run.sh [build-dir]      (default: build-fuzz-names)
#   NAMES_FUZZ_SECONDS=600 fuzz/download_names/run.sh
# Exits non-zero when the fuzzer finds a crash or a broken property; the reproducer is left in
# the build directory.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$here/../lib.sh"
fuzz_out "${1:-build-fuzz-names}"
fuzz_build "${NAMES_FUZZ_CXX:-clang++}" download_names_fuzz c++2b -I"$root/src/core" \
    "$here/download_names_fuzz.cpp" "$root/src/core/download_names.cpp"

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

fuzz_run download_names_fuzz "${NAMES_FUZZ_SECONDS:-20}" "$out/names.dict" -max_len=4096
