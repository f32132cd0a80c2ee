#!/usr/bin/env bash
# Builds the JSON reader's differential fuzzer and runs it for a bounded time.
#   fuzz/json/run.sh [build-dir]      (default: build-fuzz-json)
#   JSON_FUZZ_SECONDS=600 fuzz/json/run.sh
# Exits non-zero when the fuzzer finds a crash, a hang or a disagreement with nlohmann; the
# reproducer is left in the build directory. The corpus there grows from run to run.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$here/../lib.sh"
fuzz_out "${1:-build-fuzz-json}"
fuzz_build "${JSON_FUZZ_CXX:-clang++}" json_fuzz c++20 -I"$root/framework/include" \
    -I"$root/tests/unit/json" "$here/json_fuzz.cpp" "$root/framework/json_reader.cpp"

python3 - "$seeds" <<'PY'
import os, sys
seeds = sys.argv[1]
texts = [
    b'{"op":"size","width":1280,"height":800}',
    b'{"data":"' + b"QUJD" * 40 + b'=="}',
    b'[null,true,false,0,-0,1.5,-2e-3,1E+400,18446744073709551616,-9223372036854775809]',
    b'{"a":1,"a":[2],"\\u0061":{"b":"c"}}',
    b'"\\ud83d\\ude00\\u00e9\\n\\t\\"\\\\\\/\\b\\f\\r\\u0000"',
    '"h\u00e9llo \u65e5\u672c \U0001f600 \uffff"'.encode(),
    b'"\xed\xa0\x80\xc0\x80\xf4\x90\x80\x80"',
    b' \t\r\n[ [ [ { } ] ] ] \n',
    b'\xef\xbb\xbf{"bom":true}',
    b'0.000000000000000000000000000001e330',
    b'4.9406564584124654e-324',
    b'"' + b"x" * 100 + b'\\"' + b"y" * 30 + b'"',
]
for i, t in enumerate(texts):
    with open(os.path.join(seeds, "s%02d" % i), "wb") as f:
        f.write(t)
PY

cat >"$out/json.dict" <<'DICT'
"true"
"false"
"null"
"\\u"
"\\uD800"
"\\uDBFF"
"\\uDC00"
"\\uDFFF"
"\\u0000"
"\\\""
"\\\\"
"\\/"
"\\n"
"\""
":"
","
"["
"]"
"{"
"}"
"e+"
"E-"
"-0"
"0."
"1e308"
"1e-324"
"18446744073709551615"
"18446744073709551616"
"9223372036854775808"
"-9223372036854775809"
"\xef\xbb\xbf"
"\xc2\x80"
"\xdf\xbf"
"\xe0\xa0\x80"
"\xed\x9f\xbf"
"\xed\xa0\x80"
"\xef\xbf\xbf"
"\xf0\x90\x80\x80"
"\xf4\x8f\xbf\xbf"
"\xf4\x90\x80\x80"
"\xc0\x80"
"\xff"
"\x00"
DICT

fuzz_run json_fuzz "${JSON_FUZZ_SECONDS:-30}" "$out/json.dict" -max_len=65536
