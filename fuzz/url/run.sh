#!/usr/bin/env bash
# Builds the URL parser fuzzer and runs it for a bounded time.
#   fuzz/url/run.sh [build-dir]      (default: build-fuzz)
#   URL_FUZZ_SECONDS=600 fuzz/url/run.sh
# The seed corpus comes from the URL conformance vectors kept with the unit tests. Exits non-zero when the fuzzer finds a crash,
# a hang or a broken round trip; the reproducer is left in the build directory.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$here/../lib.sh"
fuzz_out "${1:-build-fuzz}"
vectors="$root/tests/unit/url/data/urltestdata.json"
fuzz_build "${URL_FUZZ_CXX:-clang++}" url_fuzz c++20 -I"$root/framework/include" -I"$root/base/include" \
    "$here/url_fuzz.cpp" "$root/framework/url/url.cpp" "$root/framework/url/url_pattern.cpp" \
    "$root/base/src/percent.cpp" "$root/base/src/utf8.cpp" -lidn2

if [[ -f "$vectors" ]]; then
    python3 - "$vectors" "$seeds" <<'PY'
import json, os, sys
vectors, seeds = sys.argv[1], sys.argv[2]
with open(vectors, encoding="utf-8") as f:
    entries = json.load(f)
texts = set()
for e in entries:
    if isinstance(e, dict):
        for key in ("input", "base"):
            if isinstance(e.get(key), str):
                texts.add(e[key])
for i, text in enumerate(sorted(texts)):
    # Lone surrogates in the vectors become ill-formed UTF-8: useful input too.
    with open(os.path.join(seeds, "v%04d" % i), "wb") as f:
        f.write(text.encode("utf-8", "surrogatepass"))
PY
else
    echo "url fuzz: $vectors not found; starting from an empty corpus" >&2
    printf 'https://www.velun.ir/a?b#c' >"$seeds/minimal"
fi

cat >"$out/url.dict" <<'DICT'
"://"
"//"
"\\\\"
"file:"
"http:"
"https:"
"ws:"
"blob:"
"sc:"
"@"
":"
"["
"]"
"::"
"::ffff:"
"%2e"
"%2E"
"%25"
"%00"
"%ef%bf%bd"
".."
"."
"/./"
"/../"
"?"
"#"
"0x"
"xn--"
"localhost"
"C:"
"C|"
"\xe3\x80\x82"
"\xef\xbc\x8e"
"\xc3\x9f"
"\xe2\x98\x83"
"\xe2\x80\x8d"
"\xff"
DICT

fuzz_run url_fuzz "${URL_FUZZ_SECONDS:-60}" "$out/url.dict"
