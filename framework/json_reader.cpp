#include "json_reader.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <system_error>

// FW_JSON_READER_PORTABLE forces the word-at-a-time scanner, so that the tests cover it too.
#if defined(__SSE2__) && !defined(FW_JSON_READER_PORTABLE)
#include <emmintrin.h>
#define FW_JSON_READER_SSE2 1
#else
#define FW_JSON_READER_SSE2 0
#endif

namespace fw {
namespace {

using Byte = unsigned char;

inline Byte byte_at(const char* p) { return static_cast<Byte>(*p); }

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

inline bool is_space(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

// Plain string content is copied as it is: everything but the quote, the backslash, control
// characters and the bytes of multi-byte UTF-8 sequences (which are validated apart).
inline bool is_plain(Byte c) { return c >= 0x20 && c < 0x80 && c != '"' && c != '\\'; }

const char* skip_plain_bytewise(const char* p, const char* end) {
    while (p != end && is_plain(byte_at(p))) ++p;
    return p;
}

#if FW_JSON_READER_SSE2

inline __m128i special_bytes(const char* p) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // A signed compare: bytes >= 0x80 are negative, so one compare finds them and the controls.
    const __m128i low = _mm_cmplt_epi8(v, _mm_set1_epi8(0x20));
    const __m128i quote = _mm_cmpeq_epi8(v, _mm_set1_epi8('"'));
    const __m128i backslash = _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'));
    return _mm_or_si128(low, _mm_or_si128(quote, backslash));
}

inline unsigned mask_of(__m128i v) { return static_cast<unsigned>(_mm_movemask_epi8(v)); }

// The first byte at or after p that is not plain string content, or end.
const char* skip_plain(const char* p, const char* end) {
    // Most strings are short: look at one block before going wide.
    if (end - p >= 16) {
        if (const unsigned m = mask_of(special_bytes(p))) return p + __builtin_ctz(m);
        p += 16;
    }
    while (end - p >= 64) {
        const __m128i a = special_bytes(p);
        const __m128i b = special_bytes(p + 16);
        const __m128i c = special_bytes(p + 32);
        const __m128i d = special_bytes(p + 48);
        if (mask_of(_mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d))) != 0) {
            if (const unsigned m = mask_of(a)) return p + __builtin_ctz(m);
            if (const unsigned m = mask_of(b)) return p + 16 + __builtin_ctz(m);
            if (const unsigned m = mask_of(c)) return p + 32 + __builtin_ctz(m);
            return p + 48 + __builtin_ctz(mask_of(d));
        }
        p += 64;
    }
    while (end - p >= 16) {
        if (const unsigned m = mask_of(special_bytes(p))) return p + __builtin_ctz(m);
        p += 16;
    }
    return skip_plain_bytewise(p, end);
}

#else

constexpr std::uint64_t kOnes = 0x0101010101010101ull;
constexpr std::uint64_t kHighs = 0x8080808080808080ull;

// High bit set in each byte of w below n (n <= 0x80). Borrows only run upwards from a byte
// that truly is below n, so the lowest marked byte is always right.
constexpr std::uint64_t bytes_below(std::uint64_t w, Byte n) {
    return (w - kOnes * n) & ~w & kHighs;
}

constexpr std::uint64_t bytes_equal(std::uint64_t w, Byte c) {
    return bytes_below(w ^ (kOnes * c), 1);
}

const char* skip_plain(const char* p, const char* end) {
    while (end - p >= 8) {
        std::uint64_t w;
        std::memcpy(&w, p, sizeof w);
        const std::uint64_t m =
            bytes_below(w, 0x20) | (w & kHighs) | bytes_equal(w, '"') | bytes_equal(w, '\\');
        if (m != 0) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
            return p + __builtin_ctzll(m) / 8;
#else
            return skip_plain_bytewise(p, p + 8);
#endif
        }
        p += 8;
    }
    return skip_plain_bytewise(p, end);
}

#endif

inline bool is_continuation(Byte c) { return (c & 0xC0) == 0x80; }

// Validates the stretch of non-ASCII text at p (p[0] >= 0x80) and returns where the wide scan
// should take over again, or nullptr when the text is ill-formed: overlong forms, UTF-16
// surrogates, code points above U+10FFFF and sequences cut short are all refused.
const char* skip_utf8(const char* p, const char* end) {
    int ascii = 0;
    do {
        const Byte c = byte_at(p);
        const std::ptrdiff_t left = end - p;
        if (c < 0x80) {
            // Words of non-Latin text have single spaces and marks between them: step over
            // those here, and go back to the wide scan only for a longer ASCII stretch.
            if (!is_plain(c) || ++ascii > 4) return p;
            ++p;
            continue;
        }
        ascii = 0;
        if (c < 0xC2) return nullptr;  // a stray continuation byte or an overlong 2-byte lead
        if (c < 0xE0) {
            if (left < 2 || !is_continuation(byte_at(p + 1))) return nullptr;
            p += 2;
        } else if (c < 0xF0) {
            if (left < 3) return nullptr;
            const Byte c1 = byte_at(p + 1);
            const Byte lo = c == 0xE0 ? 0xA0 : 0x80;  // E0 80..9F would be overlong
            const Byte hi = c == 0xED ? 0x9F : 0xBF;  // ED A0..BF would be a surrogate
            if (c1 < lo || c1 > hi || !is_continuation(byte_at(p + 2))) return nullptr;
            p += 3;
        } else if (c < 0xF5) {
            if (left < 4) return nullptr;
            const Byte c1 = byte_at(p + 1);
            const Byte lo = c == 0xF0 ? 0x90 : 0x80;  // F0 80..8F would be overlong
            const Byte hi = c == 0xF4 ? 0x8F : 0xBF;  // F4 90.. would be above U+10FFFF
            if (c1 < lo || c1 > hi || !is_continuation(byte_at(p + 2)) ||
                !is_continuation(byte_at(p + 3)))
                return nullptr;
            p += 4;
        } else {
            return nullptr;
        }
    } while (p != end);
    return p;
}

// The value of four hex digits at p, or -1.
inline int hex4(const char* p) {
    int v = 0;
    for (int i = 0; i < 4; ++i) {
        const char c = p[i];
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            return -1;
        v = v * 16 + d;
    }
    return v;
}

// Writes decoded string content over text already read, at the start of the text's buffer.
// The write position never passes the read position: no escape is shorter than what it
// decodes to, and the opening quote alone keeps them apart.
struct FrontSink {
    char* at;
    void append(const char* s, std::size_t n) {
        std::memmove(at, s, n);
        at += n;
    }
    void push_back(char c) { *at++ = c; }
};

template <typename Sink>
void append_utf8(Sink& out, std::uint32_t cp) {
    char buf[4];
    std::size_t n;
    if (cp < 0x80) {
        buf[0] = static_cast<char>(cp);
        n = 1;
    } else if (cp < 0x800) {
        buf[0] = static_cast<char>(0xC0 | (cp >> 6));
        buf[1] = static_cast<char>(0x80 | (cp & 0x3F));
        n = 2;
    } else if (cp < 0x10000) {
        buf[0] = static_cast<char>(0xE0 | (cp >> 12));
        buf[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        buf[2] = static_cast<char>(0x80 | (cp & 0x3F));
        n = 3;
    } else {
        buf[0] = static_cast<char>(0xF0 | (cp >> 18));
        buf[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        buf[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        buf[3] = static_cast<char>(0x80 | (cp & 0x3F));
        n = 4;
    }
    out.append(buf, n);
}

// Decodes the escape at p (p[0] == '\\') onto out; returns the end of it, or nullptr.
template <typename Sink>
const char* read_escape(const char* p, const char* end, Sink& out) {
    if (end - p < 2) return nullptr;
    char c;
    switch (p[1]) {
        case '"':
            c = '"';
            break;
        case '\\':
            c = '\\';
            break;
        case '/':
            c = '/';
            break;
        case 'b':
            c = '\b';
            break;
        case 'f':
            c = '\f';
            break;
        case 'n':
            c = '\n';
            break;
        case 'r':
            c = '\r';
            break;
        case 't':
            c = '\t';
            break;
        case 'u': {
            if (end - p < 6) return nullptr;
            const int unit = hex4(p + 2);
            if (unit < 0) return nullptr;
            p += 6;
            std::uint32_t cp = static_cast<std::uint32_t>(unit);
            if (cp >= 0xD800 && cp <= 0xDBFF) {
                // A high surrogate must be followed at once by an escaped low one.
                if (end - p < 6 || p[0] != '\\' || p[1] != 'u') return nullptr;
                const int low = hex4(p + 2);
                if (low < 0xDC00 || low > 0xDFFF) return nullptr;
                p += 6;
                cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<std::uint32_t>(low) - 0xDC00);
            } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
                return nullptr;
            }
            append_utf8(out, cp);
            return p;
        }
        default:
            return nullptr;
    }
    out.push_back(c);
    return p + 2;
}

// Whether the number text [p, end) (digits, optional fraction and exponent, no sign) is at
// least 1; tells an overflow from an underflow when from_chars gives neither.
bool at_least_one(const char* p, const char* end) {
    // value = 0.d1d2... * 10^(order + exponent), d1 being the first nonzero digit.
    std::int64_t order = 0;
    bool nonzero = false;
    for (; p != end && is_digit(*p); ++p) {
        if (*p != '0') nonzero = true;
        if (nonzero) ++order;
    }
    if (p != end && *p == '.') {
        for (++p; p != end && is_digit(*p); ++p) {
            if (nonzero) continue;
            if (*p != '0')
                nonzero = true;
            else
                --order;
        }
    }
    if (!nonzero) return false;
    std::int64_t exponent = 0;
    if (p != end && (*p == 'e' || *p == 'E')) {
        ++p;
        const bool negative = p != end && *p == '-';
        if (p != end && (*p == '-' || *p == '+')) ++p;
        // Saturates well above any order a text in memory can have, and far below overflow.
        for (; p != end && is_digit(*p); ++p)
            if (exponent < 100'000'000'000'000'000) exponent = exponent * 10 + (*p - '0');
        if (negative) exponent = -exponent;
    }
    return order + exponent >= 1;
}

class Reader {
  public:
    Reader(const char* p, const char* end) : p_(p), end_(end) {}

    // Lets value strings at the top level be decoded in place at the front of the text (which
    // must start at front and be writable): the first of at least take_from bytes is then left
    // empty in the value and named by taken(), for the caller to give it the buffer.
    void lend(char* front, std::size_t take_from) {
        front_ = front;
        take_from_ = take_from;
    }
    std::string* taken() const { return taken_; }
    std::size_t taken_size() const { return taken_size_; }

    bool document(Json& root);
    bool at_end() const { return p_ == end_; }
    void skip_space() {
        while (p_ != end_ && is_space(*p_)) ++p_;
    }

  private:
    template <typename Sink>
    bool string(Sink& out);
    bool front_string(Json& slot);
    bool number(Json& out);
    bool literal(const char* word, std::size_t n) {
        if (static_cast<std::size_t>(end_ - p_) < n || std::memcmp(p_, word, n) != 0) return false;
        p_ += n;
        return true;
    }

    const char* p_;
    const char* end_;
    char* front_ = nullptr;  // while set, the front of the text is free to write
    std::size_t take_from_ = 0;
    std::string* taken_ = nullptr;  // nlohmann keeps a string's object in place as values move
    std::size_t taken_size_ = 0;
};

// p_ is just past the opening quote. Plain runs go onto out with one append each, so a string
// without escapes costs one scan and one copy.
template <typename Sink>
bool Reader::string(Sink& out) {
    const char* run = p_;
    const char* p = skip_plain(p_, end_);
    for (;;) {
        if (p == end_) return false;
        const Byte c = byte_at(p);
        if (c == '"') {
            out.append(run, static_cast<std::size_t>(p - run));
            p_ = p + 1;
            return true;
        }
        if (c == '\\') {
            out.append(run, static_cast<std::size_t>(p - run));
            p = read_escape(p, end_, out);
            if (p == nullptr) return false;
            run = p;
        } else if (c >= 0x80) {
            p = skip_utf8(p, end_);
            if (p == nullptr) return false;
        } else {
            return false;  // a control character
        }
        p = skip_plain(p, end_);
    }
}

// A value string decoded in place at the front. A short one is copied out, which frees the
// front again; a long one stays there for the buffer to become its string.
bool Reader::front_string(Json& slot) {
    FrontSink sink{front_};
    if (!string(sink)) return false;
    const auto n = static_cast<std::size_t>(sink.at - front_);
    if (n < take_from_) {
        slot = Json(Json::string_t(front_, n));
        return true;
    }
    slot = Json(Json::value_t::string);
    taken_ = slot.get_ptr<Json::string_t*>();
    taken_size_ = n;
    front_ = nullptr;
    return true;
}

bool Reader::number(Json& out) {
    const char* const begin = p_;
    const char* p = p_;
    const bool negative = *p == '-';
    if (negative) ++p;
    const char* const digits = p;
    std::uint64_t v = 0;  // wraps beyond 19 digits; those are checked again below
    if (p == end_) return false;
    if (*p == '0') {
        ++p;  // no further integer digits: "01" leaves "1" behind, which the caller refuses
    } else if (is_digit(*p)) {
        do v = v * 10 + static_cast<std::uint64_t>(*p++ - '0');
        while (p != end_ && is_digit(*p));
    } else {
        return false;
    }
    const std::size_t integer_digits = static_cast<std::size_t>(p - digits);
    bool integral = true;
    if (p != end_ && *p == '.') {
        ++p;
        if (p == end_ || !is_digit(*p)) return false;
        do ++p;
        while (p != end_ && is_digit(*p));
        integral = false;
    }
    if (p != end_ && (*p == 'e' || *p == 'E')) {
        ++p;
        if (p != end_ && (*p == '+' || *p == '-')) ++p;
        if (p == end_ || !is_digit(*p)) return false;
        do ++p;
        while (p != end_ && is_digit(*p));
        integral = false;
    }
    p_ = p;

    if (integral) {
        bool fits = integer_digits < 20;
        if (integer_digits == 20) {
            std::uint64_t exact = 0;
            fits = true;
            for (const char* d = digits; d != p && fits; ++d)
                fits = !__builtin_mul_overflow(exact, 10, &exact) &&
                       !__builtin_add_overflow(exact, static_cast<std::uint64_t>(*d - '0'), &exact);
            v = exact;
        }
        if (fits && !negative) {
            out = v;
            return true;
        }
        if (fits && v <= std::uint64_t{1} << 63) {
            out = static_cast<std::int64_t>(0 - v);  // modular: 2^63 gives INT64_MIN
            return true;
        }
        // Integers beyond 64 bits become doubles, as nlohmann makes them.
    }

    double d = 0;
    const auto [end, ec] = std::from_chars(begin, p, d);
    if (ec == std::errc::result_out_of_range) {
        if (at_least_one(digits, p)) return false;  // would be infinite, which JSON cannot hold
        d = negative ? -0.0 : 0.0;
    } else if (ec != std::errc() || end != p) {
        return false;
    }
    if (!std::isfinite(d)) return false;
    out = d;
    return true;
}

// An iterative walk with an explicit stack of open containers, so that deep text costs no
// machine stack. The stack holds pointers into their parents: an open container's parent only
// grows after the container is closed, so they stay valid.
bool Reader::document(Json& root) {
    Json* open[kJsonMaxDepth];
    std::size_t depth = 0;
    Json* slot = &root;
    std::string key;

value:  // whitespace is skipped; the value goes into *slot
    if (p_ == end_) return false;
    switch (*p_) {
        case '"': {
            ++p_;
            // Only top-level strings: no later value can replace one but a repeated key of the
            // top-level object, which is watched for below.
            if (front_ && depth <= 1) {
                if (!front_string(*slot)) return false;
                break;
            }
            *slot = Json(Json::value_t::string);
            if (!string(*slot->get_ptr<Json::string_t*>())) return false;
            break;
        }
        case '{': {
            if (depth == kJsonMaxDepth) return false;
            *slot = Json(Json::value_t::object);
            ++p_;
            skip_space();
            if (p_ != end_ && *p_ == '}') {
                ++p_;
                break;
            }
            open[depth++] = slot;
            goto member;
        }
        case '[': {
            if (depth == kJsonMaxDepth) return false;
            *slot = Json(Json::value_t::array);
            ++p_;
            skip_space();
            if (p_ != end_ && *p_ == ']') {
                ++p_;
                break;
            }
            open[depth++] = slot;
            slot = &slot->get_ptr<Json::array_t*>()->emplace_back();
            goto value;
        }
        case 't':
            if (!literal("true", 4)) return false;
            *slot = true;
            break;
        case 'f':
            if (!literal("false", 5)) return false;
            *slot = false;
            break;
        case 'n':
            if (!literal("null", 4)) return false;
            *slot = nullptr;
            break;
        default:
            if (!number(*slot)) return false;
            break;
    }

after_value:  // a value is complete; continue in the innermost open container
    if (depth == 0) return true;
    skip_space();
    if (p_ == end_) return false;
    if (Json* parent = open[depth - 1]; parent->is_array()) {
        if (*p_ == ',') {
            ++p_;
            skip_space();
            slot = &parent->get_ptr<Json::array_t*>()->emplace_back();
            goto value;
        }
        if (*p_ != ']') return false;
        ++p_;
        --depth;
        goto after_value;
    }
    if (*p_ == '}') {
        ++p_;
        --depth;
        goto after_value;
    }
    if (*p_ != ',') return false;
    ++p_;
    skip_space();

member:  // whitespace is skipped; a key is due in the object open[depth - 1]
    if (p_ == end_ || *p_ != '"') return false;
    ++p_;
    key.clear();
    if (!string(key)) return false;
    skip_space();
    if (p_ == end_ || *p_ != ':') return false;
    ++p_;
    skip_space();
    // A repeated key keeps its entry and the later value overwrites it, as with nlohmann.
    {
        auto [entry, added] =
            open[depth - 1]->get_ptr<Json::object_t*>()->try_emplace(std::move(key));
        if (!added && taken_ && entry->second.is_string() &&
            entry->second.get_ptr<Json::string_t*>() == taken_)
            taken_ = nullptr;  // the string is overwritten; the buffer is simply not given
        slot = &entry->second;
    }
    goto value;
}

}  // namespace

namespace {

std::optional<Json> read_document(Reader& reader) {
    reader.skip_space();
    std::optional<Json> value(std::in_place);  // built in place: a large value is never moved
    if (!reader.document(*value)) return std::nullopt;
    reader.skip_space();
    if (!reader.at_end()) return std::nullopt;
    return value;
}

// nlohmann skips one byte order mark at the very start; so do we.
const char* after_bom(std::string_view text) {
    const char* p = text.data();
    if (text.size() >= 3 && std::memcmp(p, "\xEF\xBB\xBF", 3) == 0) p += 3;
    return p;
}

}  // namespace

std::optional<Json> read_json(std::string_view text) {
    Reader reader(after_bom(text), text.data() + text.size());
    return read_document(reader);
}

std::optional<Json> read_json_in_place(std::string&& text, std::size_t take_from) {
    Reader reader(after_bom(text), text.data() + text.size());
    if (take_from <= text.size()) reader.lend(text.data(), take_from);
    std::optional<Json> value = read_document(reader);
    if (value) {
        if (std::string* s = reader.taken()) {
            text.resize(reader.taken_size());
            *s = std::move(text);
        }
    }
    return value;
}

}  // namespace fw
