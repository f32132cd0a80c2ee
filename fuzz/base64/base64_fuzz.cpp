// libFuzzer target for the lenient base64 decoder: no input may crash, its answer agrees with a
// plain reference reading of the same rules, the output never outgrows the buffer reserved for
// it, and standard encoding of any accepted output decodes back to it.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base64.h"

namespace {

constexpr char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "base64_fuzz: %s\n", what);
    std::abort();
}

// The rules read the slow way: drop the blanks, stop at "=", map, then take whole bytes from
// the bit string.
std::optional<std::vector<std::uint8_t>> reference(std::string_view in) {
    std::vector<int> values;
    for (char c : in) {
        if (c == '\t' || c == '\n' || c == '\r' || c == ' ') continue;
        if (c == '=') break;
        const char* at = nullptr;
        for (const char* p = ALPHABET; *p; ++p)
            if (*p == c) at = p;
        if (!at) return std::nullopt;
        values.push_back(static_cast<int>(at - ALPHABET));
    }
    std::vector<std::uint8_t> out;
    std::vector<int> bits;
    for (int v : values)
        for (int b = 5; b >= 0; --b) bits.push_back((v >> b) & 1);
    for (std::size_t i = 0; i + 8 <= bits.size(); i += 8) {
        int byte = 0;
        for (std::size_t j = 0; j < 8; ++j) byte = byte * 2 + bits[i + j];
        out.push_back(static_cast<std::uint8_t>(byte));
    }
    return out;
}

std::string encode(const std::vector<std::uint8_t>& in) {
    std::string enc;
    const std::size_t n = in.size();
    for (std::size_t i = 0; i < n; i += 3) {
        std::uint32_t v = static_cast<std::uint32_t>(in[i]) << 16;
        if (i + 1 < n) v |= static_cast<std::uint32_t>(in[i + 1]) << 8;
        if (i + 2 < n) v |= in[i + 2];
        enc += ALPHABET[(v >> 18) & 63];
        enc += ALPHABET[(v >> 12) & 63];
        enc += i + 1 < n ? ALPHABET[(v >> 6) & 63] : '=';
        enc += i + 2 < n ? ALPHABET[v & 63] : '=';
    }
    return enc;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view in(reinterpret_cast<const char*>(data), size);
    auto got = velun::core::base64_decode(in);
    auto want = reference(in);
    if (got.has_value() != want.has_value())
        fail("accepts where the reference refuses, or the other way");
    if (!got) return 0;
    if (*got != *want) fail("decodes to other bytes than the reference");
    if (got->size() > in.size() / 4 * 3 + 3) fail("output outgrew the reserved buffer");
    auto back = velun::core::base64_decode(encode(*got));
    if (!back || *back != *got) fail("standard encoding does not decode back");
    return 0;
}
