// Throughput of fw::read_json beside nlohmann::json::parse on the bridge's kinds of argument:
// one large string (a 2 MiB download chunk, plain or base64) and a small command object.
// Prints figures only; the best of several rounds stands for each, to dodge noise.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "json_reader.h"

namespace {

using Clock = std::chrono::steady_clock;

std::size_t g_sink = 0;  // results feed it, so that no call is optimised away

std::size_t weight(const fw::Json& j) { return j.size() + (j.is_object() ? j.begin()->size() : 0); }

void use_ours(std::string_view text) {
    const std::optional<fw::Json> j = fw::read_json(text);
    if (!j) {
        std::fprintf(stderr, "json_bench: read_json refused its input\n");
        std::exit(1);
    }
    g_sink += weight(*j);
}

void use_theirs(std::string_view text) {
    const fw::Json j = fw::Json::parse(text.begin(), text.end(), nullptr, false);
    if (j.is_discarded()) {
        std::fprintf(stderr, "json_bench: nlohmann refused its input\n");
        std::exit(1);
    }
    g_sink += weight(j);
}

// Seconds per call: best round of `rounds`, each at least `min_seconds` long.
template <typename F>
double seconds_per_call(F&& f, std::string_view text, double min_seconds = 0.05, int rounds = 7) {
    double best = 1e30;
    for (int r = 0; r < rounds; ++r) {
        long calls = 0;
        const auto start = Clock::now();
        double elapsed = 0;
        do {
            f(text);
            ++calls;
            elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        } while (elapsed < min_seconds);
        best = std::min(best, elapsed / static_cast<double>(calls));
    }
    return best;
}

void throughput(const char* name, const std::string& text) {
    const double mb = static_cast<double>(text.size()) / 1e6;
    const double ours = seconds_per_call(use_ours, text);
    const double theirs = seconds_per_call(use_theirs, text);
    std::printf("%-34s %9.0f MB/s  %9.0f MB/s  %6.1fx  (%.2f ms vs %.2f ms)\n", name, mb / ours,
                mb / theirs, theirs / ours, ours * 1e3, theirs * 1e3);
}

void latency(const char* name, const std::string& text) {
    const double ours = seconds_per_call(use_ours, text);
    const double theirs = seconds_per_call(use_theirs, text);
    std::printf("%-34s %9.0f ns     %9.0f ns     %6.1fx\n", name, ours * 1e9, theirs * 1e9,
                theirs / ours);
}

std::string base64_text(std::size_t size) {
    static const char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string s;
    s.reserve(size);
    unsigned x = 12345;
    for (std::size_t i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345u;
        s += kAlphabet[(x >> 16) % 64];
    }
    s.replace(size - 2, 2, "==");
    return s;
}

std::string unicode_text(std::size_t size) {
    // Latin with accents, CJK and an emoji, as page text has.
    static const char kPiece[] =
        "Gr\xC3\xBC\xC3\x9F"
        "e \xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E "
        "\xF0\x9F\x98\x80 caf\xC3\xA9, ";
    std::string s;
    while (s.size() + sizeof kPiece < size) s += kPiece;
    return s;
}

std::string persian_text(std::size_t size) {
    // Two-byte letters with spaces between words: the platform's own language.
    static const char kPiece[] =
        "\xD8\xAA\xD9\x82\xD9\x88\xDB\x8C\xD9\x85 \xD8\xAC\xD9\x84\xD8\xB3\xD9\x87 ";
    std::string s;
    while (s.size() + sizeof kPiece < size) s += kPiece;
    return s;
}

std::string records(int count) {
    std::string s = "[";
    for (int i = 0; i < count; ++i) {
        if (i) s += ',';
        s += "{\"id\":" + std::to_string(i) + ",\"title\":\"Meeting " + std::to_string(i) +
             "\",\"start\":1767225600" + std::to_string(i % 10) +
             ",\"all_day\":false,\"weight\":" + std::to_string(i) + ".5,\"tags\":[\"a\",\"b\"]}";
    }
    return s + "]";
}

}  // namespace

int main() {
    constexpr std::size_t kChunk = 2u << 20;
    std::printf("%-34s %14s  %14s  %7s\n", "input", "read_json", "nlohmann", "ratio");
    throughput("{\"pad\":\"<2 MiB of x>\"}", "{\"pad\":\"" + std::string(kChunk, 'x') + "\"}");
    throughput("{\"data\":\"<2 MiB base64>\"}", "{\"data\":\"" + base64_text(kChunk) + "\"}");
    throughput("{\"text\":\"<2 MiB UTF-8 text>\"}", "{\"text\":\"" + unicode_text(kChunk) + "\"}");
    throughput("{\"text\":\"<2 MiB Persian text>\"}",
               "{\"text\":\"" + persian_text(kChunk) + "\"}");
    throughput("[<10000 small records>]", records(10000));
    latency("{\"op\":\"size\",\"width\":1280,...}",
            "{\"op\":\"size\",\"width\":1280,\"height\":800}");
    latency("{\"op\":\"stop\"}", "{\"op\":\"stop\"}");
    std::printf("(checksum %zu)\n", g_sink);
    return 0;
}
