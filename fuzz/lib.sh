# Sourced by the fuzzers' run scripts: the output folder, the build with libFuzzer and the
# sanitizers, and the bounded run. The caller sets `here` (its own folder) first.
root="$(cd "$here/../.." && pwd)"

# fuzz_out DIR: makes DIR with seeds/ and corpus/ inside; sets out, seeds and corpus.
fuzz_out() {
    mkdir -p "$1"
    out="$(cd "$1" && pwd)"
    seeds="$out/seeds"
    corpus="$out/corpus"
    mkdir -p "$seeds" "$corpus"
}

# fuzz_build COMPILER NAME STD ARGS...: builds $out/NAME from ARGS (sources, flags, libraries).
fuzz_build() {
    local cxx=$1 name=$2 std=$3
    shift 3
    command -v "$cxx" >/dev/null || cxx=clang++-14
    "$cxx" -std="$std" -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all \
        "$@" -o "$out/$name"
}

# fuzz_run NAME SECONDS DICT [OPTIONS...]: runs $out/NAME on the corpus and the seeds; a
# finding leaves its reproducer in $out and ends the run non-zero.
fuzz_run() {
    local name=$1 seconds=$2 dict=$3
    shift 3
    "$out/$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -dict="$dict" \
        -artifact_prefix="$out/" -print_final_stats=1 "$@" "$corpus" "$seeds"
}
