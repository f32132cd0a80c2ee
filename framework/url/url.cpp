/*
 * Turns text into a Url value along the lines of the WHATWG URL algorithm, and turns such a value
 * back into text. parse() decodes the input to code points, trims it and drives Parser, a state
 * machine that fills the Url as each component ends. Hosts leave the machine for parse_host(),
 * which tells IPv6, opaque hosts, domains and IPv4 apart; domains go through libidn2 unless they
 * are plain ASCII. Components are stored already percent-encoded, so the serialisers only join
 * them with delimiters. A failure in any of these steps comes back as an empty optional.
 */
#include "url/url.h"

#include <idn2.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdlib>
#include <memory>

#include "base/percent.h"
#include "base/utf8.h"

namespace fw::url {
namespace {

// ---------------------------------------------------------------------------
// Code points and UTF-8

constexpr char32_t kEof = 0xFFFFFFFF;  // never a code point of the decoded input
constexpr char32_t kReplacement = 0xFFFD;

// Decodes like a browser's UTF-8 decoder: each maximal ill-formed subpart
// becomes one U+FFFD, so no input is rejected and nothing is read past the end.
std::u32string utf8_decode(std::string_view in) {
    std::u32string out;
    out.reserve(in.size());
    char32_t cp = 0;
    int needed = 0, seen = 0;
    // Bounds for the next continuation byte. They are narrowed only after E0, ED, F0 and F4, which
    // rules out overlong forms, surrogates and values above U+10FFFF, and go back to 80..BF once a
    // byte has been taken.
    unsigned char lower = 0x80, upper = 0xBF;
    // The index moves inside the body, because a byte that breaks a sequence is looked at twice.
    // E2 82 41 gives U+FFFD and then 'A': E2 sets needed to 2, 82 is taken, 41 is below lower and
    // stays in place, and the next round reads it with needed at 0.
    for (std::size_t i = 0; i < in.size();) {
        const auto b = static_cast<unsigned char>(in[i]);
        if (needed == 0) {
            ++i;
            if (b <= 0x7F) {
                out.push_back(b);
            } else if (b >= 0xC2 && b <= 0xDF) {
                needed = 1;
                cp = b & 0x1F;
            } else if (b >= 0xE0 && b <= 0xEF) {
                if (b == 0xE0) lower = 0xA0;
                if (b == 0xED) upper = 0x9F;
                needed = 2;
                cp = b & 0x0F;
            } else if (b >= 0xF0 && b <= 0xF4) {
                if (b == 0xF0) lower = 0x90;
                if (b == 0xF4) upper = 0x8F;
                needed = 3;
                cp = b & 0x07;
            } else {
                // Stray continuation bytes, the lead bytes C0 and C1, which could only start
                // overlong forms, and F5..FF end up here, with one replacement for each byte.
                out.push_back(kReplacement);
            }
            continue;
        }
        if (b < lower || b > upper) {
            // The byte is not consumed: it may start the next sequence.
            cp = 0;
            needed = seen = 0;
            lower = 0x80;
            upper = 0xBF;
            out.push_back(kReplacement);
            continue;
        }
        ++i;
        lower = 0x80;
        upper = 0xBF;
        cp = (cp << 6) | (b & 0x3F);
        if (++seen == needed) {
            out.push_back(cp);
            cp = 0;
            needed = seen = 0;
        }
    }
    // Input that stops inside a sequence gives a single replacement for the unfinished part: E2 82
    // at the end is one U+FFFD, not two.
    if (needed != 0) out.push_back(kReplacement);
    return out;
}

// Writes one code point as one to four bytes. There is no range check: cp must be a real code
// point, as those from utf8_decode() are, and kEof must not get here, so the parser states test
// for it first. U+20AC takes the three-byte branch and gives E2 82 AC.
void utf8_append(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

std::string utf8_encode(std::u32string_view in) {
    std::string out;
    out.reserve(in.size());
    for (char32_t c : in) utf8_append(out, c);
    return out;
}

bool is_ascii_alpha(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }
bool is_ascii_alnum(char32_t c) { return is_ascii_alpha(c) || is_ascii_digit(c); }
bool is_ascii_hex(char32_t c) {
    return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// Precondition: is_ascii_hex(c). There is no failure value, so another character would give a
// meaningless number.
int hex_value(char32_t c) {
    if (is_ascii_digit(c)) return static_cast<int>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
    return static_cast<int>(c - 'A' + 10);
}
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
char32_t ascii_lower(char32_t c) { return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c; }

// Folds only A to Z, so bytes from 0x80 up must match exactly and the result does not depend on
// the locale.
bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    return true;
}

// ---------------------------------------------------------------------------
// Percent-encoding

enum class EncodeSet {
    // The sets grow by inclusion: SpecialQuery and Path each add to Query, Userinfo adds to Path,
    // Component to Userinfo and FormUrlencoded to Component. Fragment stands apart, since it
    // leaves '#' alone but takes the backtick.
    C0Control,
    Fragment,
    Query,
    SpecialQuery,
    Path,
    Userinfo,
    Component,
    FormUrlencoded
};

// Tells whether byte b must be escaped. Each wider set tests its own additions and then asks the
// next narrower one, so a change to Query also reaches the five sets built on it. '%' is in
// Component and FormUrlencoded only, which is why an escape already present in a path or query
// survives instead of turning into "%25".
bool in_encode_set(unsigned char b, EncodeSet set) {
    if (b < 0x20 || b > 0x7E) return true;  // the C0 control set, common to all
    switch (set) {
        case EncodeSet::C0Control:
            return false;
        case EncodeSet::Fragment:
            return b == ' ' || b == '"' || b == '<' || b == '>' || b == '`';
        case EncodeSet::Query:
            return b == ' ' || b == '"' || b == '#' || b == '<' || b == '>';
        case EncodeSet::SpecialQuery:
            return b == '\'' || in_encode_set(b, EncodeSet::Query);
        case EncodeSet::Path:
            return b == '?' || b == '`' || b == '{' || b == '}' ||
                   in_encode_set(b, EncodeSet::Query);
        case EncodeSet::Userinfo:
            return b == '/' || b == ':' || b == ';' || b == '=' || b == '@' ||
                   (b >= '[' && b <= '^') || b == '|' || in_encode_set(b, EncodeSet::Path);
        case EncodeSet::Component:
            return (b >= '$' && b <= '&') || b == '+' || b == ',' ||
                   in_encode_set(b, EncodeSet::Userinfo);
        case EncodeSet::FormUrlencoded:
            return b == '!' || (b >= '\'' && b <= ')') || b == '~' ||
                   in_encode_set(b, EncodeSet::Component);
    }
    return true;
}

void percent_encode_byte(std::string& out, unsigned char b) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    out.push_back('%');
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 0xF]);
}

// Works byte by byte, which suits UTF-8 because each byte of a multi-byte character is above 0x7E
// and so is escaped in every set: "é" is C3 A9 and becomes "%C3%A9". With space_as_plus a space
// becomes '+' before the set is asked. A real '+' is in FormUrlencoded and becomes "%2B", so the
// two stay apart there.
void percent_encode_bytes(std::string& out, std::string_view bytes, EncodeSet set,
                          bool space_as_plus = false) {
    for (char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        if (space_as_plus && b == ' ')
            out.push_back('+');
        else if (in_encode_set(b, set))
            percent_encode_byte(out, b);
        else
            out.push_back(ch);
    }
}

void percent_encode_cp(std::string& out, char32_t c, EncodeSet set) {
    std::string bytes;
    utf8_append(bytes, c);
    percent_encode_bytes(out, bytes, set);
}

// ---------------------------------------------------------------------------
// Hosts

bool is_forbidden_host_cp(char32_t c) {
    switch (c) {
        case 0x00:
        case 0x09:
        case 0x0A:
        case 0x0D:
        case ' ':
        case '#':
        case '/':
        case ':':
        case '<':
        case '>':
        case '?':
        case '@':
        case '[':
        case '\\':
        case ']':
        case '^':
        case '|':
            return true;
        default:
            return false;
    }
}

// Stricter than the check for opaque hosts. When parse_host() asks for a domain it has
// percent-decoded it already, so a '%' still present is refused, and so are the C0 controls and
// DEL.
bool is_forbidden_domain_cp(char32_t c) {
    return is_forbidden_host_cp(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

std::string serialize_ipv4(uint32_t a) {
    return std::to_string(a >> 24) + '.' + std::to_string((a >> 16) & 0xFF) + '.' +
           std::to_string((a >> 8) & 0xFF) + '.' + std::to_string(a & 0xFF);
}

// Writes the eight pieces in brackets, in lower case and without leading zeros. A later run of
// zeros must be longer to win, so 2001:db8:0:0:1:0:0:1, with two runs of two, becomes
// "[2001:db8::1:0:0:1]". A single zero piece is not compressed, as best_len starts at 1.
std::string serialize_ipv6(const std::array<uint16_t, 8>& a) {
    // Compress the first longest run of two or more zero pieces.
    int best = -1, best_len = 1;
    for (int i = 0; i < 8;) {
        if (a[i] != 0) {
            ++i;
            continue;
        }
        int j = i;
        while (j < 8 && a[j] == 0) ++j;
        if (j - i > best_len) {
            best = i;
            best_len = j - i;
        }
        i = j;
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out = "[";
    bool ignore0 = false;
    for (int i = 0; i < 8; ++i) {
        if (ignore0 && a[i] == 0) continue;
        ignore0 = false;
        // The piece before the run has written its own ':', so one more is enough, except when the
        // run opens the address. A run that reaches the end is followed by nothing:
        // 1:0:0:0:0:0:0:0 becomes "[1::]".
        if (i == best) {
            out += (i == 0) ? "::" : ":";
            ignore0 = true;
            continue;
        }
        std::string piece;
        uint16_t v = a[i];
        do {
            piece.insert(piece.begin(), kHex[v & 0xF]);
            v = static_cast<uint16_t>(v >> 4);
        } while (v != 0);
        out += piece;
        if (i != 7) out += ':';
    }
    out += ']';
    return out;
}

// Parses the text between the brackets. "::" counts as at least one zero piece, and compress is
// the index just after that piece, or -1 while none was seen. Pieces that follow are stored
// directly behind it, because their final place is known only once the input has ended.
std::optional<std::array<uint16_t, 8>> parse_ipv6(std::u32string_view in) {
    std::array<uint16_t, 8> address{};
    int piece_index = 0;
    int compress = -1;
    std::size_t p = 0;
    const std::size_t n = in.size();
    // Reading past the end gives kEof, so the lookaheads below need no bounds check of their own.
    auto at = [&](std::size_t i) { return i < n ? in[i] : kEof; };

    if (at(p) == ':') {
        if (at(p + 1) != ':') return std::nullopt;
        p += 2;
        compress = ++piece_index;
    }
    while (at(p) != kEof) {
        if (piece_index == 8) return std::nullopt;
        // The ':' that ends a piece is consumed together with the piece, so one found here is the
        // second of a "::". A second "::" would leave the lengths of the two gaps open, so
        // "1::2::3" is refused.
        if (at(p) == ':') {
            if (compress != -1) return std::nullopt;
            ++p;
            compress = ++piece_index;
            continue;
        }
        unsigned value = 0, length = 0;
        while (length < 4 && is_ascii_hex(at(p))) {
            value = value * 0x10 + static_cast<unsigned>(hex_value(at(p)));
            ++p;
            ++length;
        }
        if (at(p) == '.') {
            // Embedded IPv4 for the last two pieces.
            if (length == 0) return std::nullopt;
            p -= length;
            if (piece_index > 6) return std::nullopt;
            int numbers_seen = 0;
            while (at(p) != kEof) {
                int ipv4_piece = -1;
                if (numbers_seen > 0) {
                    if (at(p) == '.' && numbers_seen < 4)
                        ++p;
                    else
                        return std::nullopt;
                }
                if (!is_ascii_digit(at(p))) return std::nullopt;
                while (is_ascii_digit(at(p))) {
                    const int number = static_cast<int>(at(p) - '0');
                    if (ipv4_piece == -1)
                        ipv4_piece = number;
                    else if (ipv4_piece == 0)
                        return std::nullopt;  // no leading zeros
                    else
                        ipv4_piece = ipv4_piece * 10 + number;
                    if (ipv4_piece > 255) return std::nullopt;
                    ++p;
                }
                address[piece_index] =
                    static_cast<uint16_t>(address[piece_index] * 0x100 + ipv4_piece);
                ++numbers_seen;
                if (numbers_seen == 2 || numbers_seen == 4) ++piece_index;
            }
            if (numbers_seen != 4) return std::nullopt;
            break;
        }
        // A single ':' at the end is an error. "1::" passes, because after its first ':' there is
        // still another one, which the top of the loop takes.
        if (at(p) == ':') {
            ++p;
            if (at(p) == kEof) return std::nullopt;
        } else if (at(p) != kEof) {
            return std::nullopt;
        }
        address[piece_index] = static_cast<uint16_t>(value);
        ++piece_index;
    }
    // Moves the pieces read after "::" to the end, the last one first, and leaves zeros in the
    // gap. For "1::2" compress is 2 and piece_index 3, so there is one swap, address[7] with
    // address[2], giving 1:0:0:0:0:0:0:2. Without "::" exactly eight pieces must have been read.
    if (compress != -1) {
        int swaps = piece_index - compress;
        piece_index = 7;
        while (piece_index != 0 && swaps > 0) {
            std::swap(address[piece_index], address[compress + swaps - 1]);
            --piece_index;
            --swaps;
        }
    } else if (piece_index != 8) {
        return std::nullopt;
    }
    return address;
}

// Keeps empty parts: "a..b" gives three parts and an empty string gives one empty part, so the
// result always has a back(). The views point into s, whose storage has to outlive them.
std::vector<std::string_view> split_dots(std::string_view s) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t dot = s.find('.', start);
        if (dot == std::string_view::npos) {
            parts.push_back(s.substr(start));
            return parts;
        }
        parts.push_back(s.substr(start, dot - start));
        start = dot + 1;
    }
}

// One dotted part of an IPv4 address: decimal, 0x-hex or 0-octal. Values
// beyond 2^32 saturate, which is enough for the range checks that follow.
std::optional<uint64_t> parse_ipv4_number(std::string_view in) {
    if (in.empty()) return std::nullopt;
    // "0" has a single character and stays decimal, "010" is 8, and "08" is no number because 8 is
    // not an octal digit. A bare "0x" has nothing left after its prefix and counts as 0.
    unsigned radix = 10;
    if (in.size() >= 2 && in[0] == '0' && (in[1] == 'x' || in[1] == 'X')) {
        in.remove_prefix(2);
        radix = 16;
    } else if (in.size() >= 2 && in[0] == '0') {
        in.remove_prefix(1);
        radix = 8;
    }
    if (in.empty()) return 0;
    uint64_t value = 0;
    for (char ch : in) {
        const auto c = static_cast<unsigned char>(ch);
        unsigned digit;
        if (radix == 16 && is_ascii_hex(c))
            digit = static_cast<unsigned>(hex_value(c));
        else if (is_ascii_digit(c) && static_cast<unsigned>(c - '0') < radix)
            digit = static_cast<unsigned>(c - '0');
        else
            return std::nullopt;
        value = value * radix + digit;
        // Capped at 2^33, so the next multiplication, by at most 16, stays within 64 bits however
        // many digits follow, and the value remains above anything parse_ipv4() accepts.
        if (value > (uint64_t{1} << 33)) value = uint64_t{1} << 33;
    }
    return value;
}

bool ends_in_a_number(std::string_view in) {
    auto parts = split_dots(in);
    if (parts.back().empty()) {
        if (parts.size() == 1) return false;
        parts.pop_back();
    }
    const std::string_view last = parts.back();
    if (!last.empty()) {
        bool all_digits = true;
        for (char c : last)
            all_digits = all_digits && is_ascii_digit(static_cast<unsigned char>(c));
        if (all_digits) return true;
    }
    return parse_ipv4_number(last).has_value();
}

std::optional<uint32_t> parse_ipv4(std::string_view in) {
    auto parts = split_dots(in);
    if (parts.back().empty() && parts.size() > 1) parts.pop_back();
    if (parts.size() > 4) return std::nullopt;
    std::vector<uint64_t> numbers;
    for (auto part : parts) {
        auto n = parse_ipv4_number(part);
        if (!n) return std::nullopt;
        numbers.push_back(*n);
    }
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
        if (numbers[i] > 255) return std::nullopt;
    const std::size_t count = numbers.size();
    // The last number fills the bytes the others leave over. "1.256" has two parts, so 256 must be
    // below 2^24, and 256 + (1 << 24) is 1.0.1.0. The count lies between 1 and 4 here, which keeps
    // the shift between 8 and 32 bits.
    if (numbers.back() >= (uint64_t{1} << (8 * (5 - count)))) return std::nullopt;
    uint64_t ipv4 = numbers.back();
    for (std::size_t i = 0; i + 1 < count; ++i) ipv4 += numbers[i] << (8 * (3 - i));
    return static_cast<uint32_t>(ipv4);
}

// Hosts of schemes that are not special get neither percent-decoding nor IDNA: characters outside
// printable ASCII are escaped, and the rest is kept, case included. An empty input gives an empty
// host, not a failure.
std::optional<std::string> parse_opaque_host(std::u32string_view in) {
    std::string out;
    for (char32_t c : in) {
        if (is_forbidden_host_cp(c)) return std::nullopt;
        percent_encode_cp(out, c, EncodeSet::C0Control);
    }
    return out;
}

std::optional<std::string> parse_host(std::u32string_view in, bool is_opaque) {
    if (!in.empty() && in.front() == '[') {
        if (in.back() != ']' || in.size() < 2) return std::nullopt;
        auto address = parse_ipv6(in.substr(1, in.size() - 2));
        if (!address) return std::nullopt;
        return serialize_ipv6(*address);
    }
    if (is_opaque) return parse_opaque_host(in);
    if (in.empty()) return std::nullopt;
    // Percent-decoded bytes are decoded as UTF-8 with replacement, so "%FF"
    // becomes U+FFFD, which IDNA then rejects.
    const std::string domain = base::utf8::make_valid(base::percent_decode(utf8_encode(in)));
    auto ascii = domain_to_ascii(domain, false);
    if (!ascii) return std::nullopt;
    if (ends_in_a_number(*ascii)) {
        auto v4 = parse_ipv4(*ascii);
        if (!v4) return std::nullopt;
        return serialize_ipv4(*v4);
    }
    return ascii;
}

// Strings allocated by libidn2 go back through its own idn2_free().
struct Idn2Free {
    void operator()(char* p) const { idn2_free(p); }
};
using Idn2String = std::unique_ptr<char, Idn2Free>;

// Runs one lookup conversion and returns the library's code. out is written only on success, so a
// failed run leaves it as it was. The library reads s as a C string, so s must not hold a NUL.
int idn2_run(const std::string& s, int flags, std::optional<std::string>& out) {
    char* raw = nullptr;
    const int rc = idn2_lookup_u8(reinterpret_cast<const uint8_t*>(s.c_str()),
                                  reinterpret_cast<uint8_t**>(&raw), flags);
    Idn2String owned(raw);
    if (rc == IDN2_OK && owned) out = std::string(owned.get());
    return rc;
}

// ß, ς, ZWNJ, ZWJ (and ẞ, which maps to ß) are where transitional and
// non-transitional processing part ways. A-labels are decoded first.
bool has_deviation_character(const std::string& s) {
    std::string text = s;
    char* raw = nullptr;
    // An "xn--" label hides such characters, hence the test on the Unicode form. When the library
    // cannot decode s, the text is searched as given.
    if (idn2_to_unicode_8z8z(s.c_str(), &raw, 0) == IDN2_OK && raw) text = raw;
    Idn2String owned(raw);
    for (char32_t c : utf8_decode(text))
        if (c == 0x00DF || c == 0x03C2 || c == 0x200C || c == 0x200D || c == 0x1E9E) return true;
    return false;
}

// UTS 46 non-transitional ToASCII of a NUL-free, well-formed UTF-8 string.
// The library's non-transitional mode also applies IDNA2008's own code point
// rules, which reject symbols UTS 46 keeps ("☃" is "xn--n3h" in browsers).
// Its transitional mode applies only the UTS 46 rules, and gives the same
// answer as non-transitional processing when no deviation character occurs,
// so a domain refused on those IDNA2008-only grounds is retried that way.
// Joiner and bidi failures stay failures.
std::optional<std::string> idn2_to_ascii(const std::string& s, int* rc_out) {
    std::optional<std::string> out;
    // A failed first run leaves out empty, so it is filled at the end only if one of the two runs
    // succeeded. rc_out reports the last run made, and domain_to_ascii() chooses its fallback by
    // it.
    int rc = idn2_run(s, IDN2_NONTRANSITIONAL | IDN2_NFC_INPUT, out);
    if ((rc == IDN2_DISALLOWED || rc == IDN2_CONTEXTO || rc == IDN2_CONTEXTO_NO_RULE ||
         rc == IDN2_UNASSIGNED) &&
        !has_deviation_character(s))
        rc = idn2_run(s, IDN2_TRANSITIONAL | IDN2_NFC_INPUT, out);
    *rc_out = rc;
    return out;
}

// Tells whether lower-casing is all that the domain needs. An "xn--" label is ASCII as well, but
// its encoded contents have to be checked by the library, so it does not count as plain.
bool is_plain_ascii_domain(std::string_view d) {
    for (char c : d)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    for (auto label : split_dots(d))
        if (label.size() >= 4 && iequals(label.substr(0, 4), "xn--")) return false;
    return true;
}

// The strict checks of UseSTD3ASCIIRules, CheckHyphens and VerifyDnsLength on
// the ASCII result.
bool passes_strict_checks(std::string_view ascii) {
    // One trailing dot is allowed and left out of the length: "example.com." passes, while "a.."
    // keeps an empty label and fails.
    std::string_view body = ascii;
    if (!body.empty() && body.back() == '.') body.remove_suffix(1);
    if (body.empty() || body.size() > 253) return false;
    for (auto label : split_dots(body)) {
        if (label.empty() || label.size() > 63) return false;
        if (label.front() == '-' || label.back() == '-') return false;
        // Hyphens in both the third and the fourth place are accepted only behind "xn", so "ab--c"
        // is refused.
        if (label.size() >= 4 && label[2] == '-' && label[3] == '-' &&
            !iequals(label.substr(0, 2), "xn"))
            return false;
        for (char c : label)
            if (!(is_ascii_alnum(static_cast<unsigned char>(c)) || c == '-')) return false;
    }
    return true;
}

}  // namespace

// Gives the lower-case ASCII form of a domain. The search for forbidden code points comes after
// the conversion, because mapping can turn a harmless-looking character into a delimiter, as the
// full-width solidus maps to '/'. be_strict adds the length, hyphen and character rules on top;
// parse_host() leaves it off.
std::optional<std::string> domain_to_ascii(std::string_view domain_in, bool be_strict) {
    const std::string domain = base::utf8::make_valid(domain_in);
    std::string result;
    if (is_plain_ascii_domain(domain)) {
        // UTS 46 maps nothing in an ASCII domain except upper-case letters.
        result.reserve(domain.size());
        for (char c : domain) result.push_back(ascii_lower(c));
    } else {
        // NUL would cut the C string short; it is a forbidden code point anyway.
        if (domain.find('\0') != std::string::npos) return std::nullopt;
        int rc = 0;
        auto mapped = idn2_to_ascii(domain, &rc);
        if (!mapped && !be_strict &&
            (rc == IDN2_TOO_BIG_LABEL || rc == IDN2_TOO_BIG_DOMAIN || rc == IDN2_2HYPHEN ||
             rc == IDN2_HYPHEN_STARTEND)) {
            // The library always enforces DNS lengths and hyphen rules; without
            // be_strict they do not apply, so convert label by label and keep
            // ASCII labels ("-x", "a--b", 64+ octets) as they are. A non-ASCII
            // label that breaks those rules still fails.
            std::u32string wide = utf8_decode(domain);
            // IDNA treats these three other full stops as dots, but split_dots() knows only '.',
            // so they are replaced before the split. Otherwise "a。b" would be handled as one
            // label.
            for (auto& c : wide)
                if (c == 0x3002 || c == 0xFF0E || c == 0xFF61) c = '.';
            const std::string dotted = utf8_encode(wide);
            std::string joined;
            bool first = true;
            for (auto label : split_dots(dotted)) {
                if (!first) joined.push_back('.');
                first = false;
                if (is_plain_ascii_domain(label)) {
                    for (char c : label) joined.push_back(ascii_lower(c));
                    continue;
                }
                auto part = idn2_to_ascii(std::string(label), &rc);
                if (!part) return std::nullopt;
                joined += *part;
            }
            mapped = std::move(joined);
        }
        if (!mapped) return std::nullopt;
        result = std::move(*mapped);
    }
    // An empty input arrives here through the plain ASCII branch, having neither high bytes nor an
    // "xn--" label.
    if (result.empty()) return std::nullopt;
    for (char c : result)
        if (is_forbidden_domain_cp(static_cast<unsigned char>(c))) return std::nullopt;
    if (be_strict && !passes_strict_checks(result)) return std::nullopt;
    return result;
}

// Expects a lower-case scheme, which scheme_state() provides. Being special changes several rules
// of the parser at once: a backslash counts as '/', the host is a domain instead of an opaque
// string, and it may not be empty unless the scheme is "file".
bool is_special_scheme(std::string_view s) {
    return s == "http" || s == "https" || s == "ws" || s == "wss" || s == "ftp" || s == "file";
}

// "file" is special but has no default port, so it gets nullopt just as an unknown scheme does.
std::optional<uint16_t> default_port(std::string_view s) {
    if (s == "http" || s == "ws") return 80;
    if (s == "https" || s == "wss") return 443;
    if (s == "ftp") return 21;
    return std::nullopt;
}

bool Url::is_special() const { return is_special_scheme(scheme); }

namespace {

// ---------------------------------------------------------------------------
// The state machine

enum class State {
    // A full URL goes through SchemeStart, Scheme, Authority, Host, Port, PathStart, Path, Query
    // and Fragment, leaving out what it lacks. There is no end state: run() stops after the step
    // for kEof, whatever the state is then.
    SchemeStart,
    Scheme,
    NoScheme,
    SpecialRelativeOrAuthority,
    PathOrAuthority,
    Relative,
    RelativeSlash,
    SpecialAuthoritySlashes,
    SpecialAuthorityIgnoreSlashes,
    Authority,
    Host,
    Port,
    File,
    FileSlash,
    FileHost,
    PathStart,
    Path,
    OpaquePath,
    Query,
    Fragment,
};

// Input may spell a drive "C|" as well as "C:". end_path_segment() rewrites the first form to the
// second, which is why segments already stored are tested with the normalized check below.
bool is_windows_drive_letter(std::u32string_view s) {
    return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}
bool is_normalized_windows_drive_letter(std::string_view s) {
    return s.size() == 2 && is_ascii_alpha(static_cast<unsigned char>(s[0])) && s[1] == ':';
}
// "C:" followed by nothing or one of / \ ? #.
bool starts_with_windows_drive_letter(std::u32string_view s) {
    if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
    if (s.size() == 2) return true;
    const char32_t c = s[2];
    return c == '/' || c == '\\' || c == '?' || c == '#';
}

// Segments reach this test percent-encoded with their own escapes untouched, so a dot written as
// "%2e" or "%2E" has to be recognised here.
bool is_single_dot(std::string_view s) { return s == "." || iequals(s, "%2e"); }
bool is_double_dot(std::string_view s) {
    return s == ".." || iequals(s, ".%2e") || iequals(s, "%2e.") || iequals(s, "%2e%2e");
}

void shorten_path(Url& url) {
    if (url.scheme == "file" && url.path.size() == 1 &&
        is_normalized_windows_drive_letter(url.path[0]))
        return;
    if (!url.path.empty()) url.path.pop_back();
}

class Parser {
  public:
    // The base may be null. It is not copied, so it must stay alive until run() returns. One
    // object parses one input, since run() moves the result out.
    Parser(std::u32string input, const Url* base) : in_(std::move(input)), base_(base) {}

    std::optional<Url> run() {
        const auto n = static_cast<std::ptrdiff_t>(in_.size());
        // Each step consumes at most one code point or moves the pointer back by a
        // bounded amount before a state that cannot move it back again, so the
        // loop ends; the guard turns any mistake into a failure, not a hang.
        std::size_t guard = 16 * (in_.size() + 16);
        // The loop includes p_ == n: the extra step with kEof closes the open component and
        // flushes what the authority, host, path or query state was still collecting. A state that
        // steps back on kEof gets it handed over again in the next state.
        for (; p_ <= n; ++p_) {
            if (guard-- == 0) return std::nullopt;
            const char32_t c = p_ >= 0 && p_ < n ? in_[static_cast<std::size_t>(p_)] : kEof;
            if (!step(c)) return std::nullopt;
        }
        return std::move(url_);
    }

  private:
    // The code points after the current one.
    std::u32string_view remaining() const {
        const auto start = static_cast<std::size_t>(p_ + 1);
        if (p_ + 1 < 0 || start >= in_.size()) return {};
        return std::u32string_view(in_).substr(start);
    }
    // The code points from the current one on.
    std::u32string_view from_pointer() const {
        if (p_ < 0 || static_cast<std::size_t>(p_) >= in_.size()) return {};
        return std::u32string_view(in_).substr(static_cast<std::size_t>(p_));
    }

    bool special() const { return is_special_scheme(url_.scheme); }
    // For other schemes a backslash does not end the authority: it is escaped in the userinfo, and
    // parse_opaque_host() refuses it in a host.
    static bool ends_authority(char32_t c, bool special) {
        return c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\');
    }

    // Whether the code point after the current one is c.
    bool next_is(char32_t c) const {
        const auto rest = remaining();
        return !rest.empty() && rest.front() == c;
    }

    // Runs the current state on one code point; false when the input is not a URL.
    bool step(char32_t c) {
        switch (state_) {
            case State::SchemeStart:
                return scheme_start_state(c);
            case State::Scheme:
                return scheme_state(c);
            case State::NoScheme:
                return no_scheme_state(c);
            case State::SpecialRelativeOrAuthority:
                return special_relative_or_authority_state(c);
            case State::PathOrAuthority:
                return path_or_authority_state(c);
            case State::Relative:
                return relative_state(c);
            case State::RelativeSlash:
                return relative_slash_state(c);
            case State::SpecialAuthoritySlashes:
                return special_authority_slashes_state(c);
            case State::SpecialAuthorityIgnoreSlashes:
                return special_authority_ignore_slashes_state(c);
            case State::Authority:
                return authority_state(c);
            case State::Host:
                return host_state(c);
            case State::Port:
                return port_state(c);
            case State::File:
                return file_state(c);
            case State::FileSlash:
                return file_slash_state(c);
            case State::FileHost:
                return file_host_state(c);
            case State::PathStart:
                return path_start_state(c);
            case State::Path:
                return path_state(c);
            case State::OpaquePath:
                return opaque_path_state(c);
            case State::Query:
                return query_state(c);
            case State::Fragment:
                return fragment_state(c);
        }
        return false;
    }

    // Each state below handles the code point c at p_. A state that leaves c to the
    // next state steps p_ back by one, so the loop in run() hands it over again.

    bool scheme_start_state(char32_t c) {
        if (is_ascii_alpha(c)) {
            buffer_.push_back(ascii_lower(c));
            state_ = State::Scheme;
        } else {
            state_ = State::NoScheme;
            --p_;
        }
        return true;
    }

    bool scheme_state(char32_t c) {
        if (is_ascii_alnum(c) || c == '+' || c == '-' || c == '.') {
            buffer_.push_back(ascii_lower(c));
        } else if (c == ':') {
            url_.scheme = utf8_encode(buffer_);
            buffer_.clear();
            enter_state_after_scheme();
        } else {
            // Not a scheme after all: start over as a relative reference.
            buffer_.clear();
            state_ = State::NoScheme;
            // The increment in run() turns this into 0, so the whole input is read again. "a/b"
            // gets here at its '/' and is then resolved against the base, or fails when there is
            // none.
            p_ = -1;
        }
        return true;
    }

    // What follows "scheme:" depends on the scheme and on whether the base shares it.
    void enter_state_after_scheme() {
        // The pointer stands on the ':' here. With an http base "http:x" is relative to it, and
        // without one "x" becomes the host. For "foo:/x" the '/' is consumed as well, so the next
        // state sees 'x', while "foo:x" gets an opaque path.
        if (url_.scheme == "file") {
            state_ = State::File;
        } else if (special() && base_ && base_->scheme == url_.scheme) {
            state_ = State::SpecialRelativeOrAuthority;
        } else if (special()) {
            state_ = State::SpecialAuthoritySlashes;
        } else if (next_is('/')) {
            state_ = State::PathOrAuthority;
            ++p_;
        } else {
            // Must be set even while still empty: opaque_path_state() appends through it without a
            // check, and pathname() uses its presence to ignore the segment list.
            url_.opaque_path = std::string();
            state_ = State::OpaquePath;
        }
    }

    bool no_scheme_state(char32_t c) {
        if (!base_ || (base_->opaque_path && c != '#')) return false;
        if (base_->opaque_path && c == '#') {
            // Only a fragment can be resolved against a base with an opaque path.
            url_.scheme = base_->scheme;
            url_.opaque_path = base_->opaque_path;
            url_.query = base_->query;
            start_fragment();
        } else if (base_->scheme != "file") {
            state_ = State::Relative;
            --p_;
        } else {
            state_ = State::File;
            --p_;
        }
        return true;
    }

    bool special_relative_or_authority_state(char32_t c) {
        if (c == '/' && next_is('/')) {
            state_ = State::SpecialAuthorityIgnoreSlashes;
            ++p_;
        } else {
            state_ = State::Relative;
            --p_;
        }
        return true;
    }

    bool path_or_authority_state(char32_t c) {
        if (c == '/') {
            state_ = State::Authority;
        } else {
            state_ = State::Path;
            --p_;
        }
        return true;
    }

    bool relative_state(char32_t c) {
        // The scheme has to be copied first, because special() on the next line reads url_.scheme.
        // base_ is not null here, since both states that lead to this one have checked it.
        url_.scheme = base_->scheme;
        if (c == '/' || (special() && c == '\\')) {
            state_ = State::RelativeSlash;
            return true;
        }
        // Anything else keeps the base's authority and path, and the base's query
        // unless the input brings its own.
        copy_authority_from_base();
        url_.path = base_->path;
        url_.query = base_->query;
        if (c == '?') {
            start_query();
        } else if (c == '#') {
            start_fragment();
        } else if (c != kEof) {
            // New path text replaces the last segment of the base: "c" against "/a/b" leaves "/a"
            // here, and the path state then makes "/a/c".
            url_.query.reset();
            shorten_path(url_);
            state_ = State::Path;
            --p_;
        }
        return true;
    }

    bool relative_slash_state(char32_t c) {
        // "//h/x" brings its own authority. "/x" keeps that of the base but none of its path,
        // since url_.path is still empty at this point.
        if (special() && (c == '/' || c == '\\')) {
            state_ = State::SpecialAuthorityIgnoreSlashes;
        } else if (c == '/') {
            state_ = State::Authority;
        } else {
            copy_authority_from_base();
            state_ = State::Path;
            --p_;
        }
        return true;
    }

    bool special_authority_slashes_state(char32_t c) {
        state_ = State::SpecialAuthorityIgnoreSlashes;
        if (c == '/' && next_is('/'))
            ++p_;
        else
            --p_;
        return true;
    }

    bool special_authority_ignore_slashes_state(char32_t c) {
        if (c != '/' && c != '\\') {
            state_ = State::Authority;
            --p_;
        }
        return true;
    }

    bool authority_state(char32_t c) {
        if (c == '@') {
            take_userinfo_from_buffer();
        } else if (ends_authority(c, special())) {
            if (at_sign_seen_ && buffer_.empty()) return false;
            // Back to the first code point after the last '@' (or of the authority):
            // the host state reads the rest again.
            p_ -= static_cast<std::ptrdiff_t>(buffer_.size()) + 1;
            buffer_.clear();
            state_ = State::Host;
        } else {
            buffer_.push_back(c);
        }
        return true;
    }

    // The buffer holds what came before an '@'. Only the last '@' ends the userinfo,
    // so an earlier one is kept as "%40".
    void take_userinfo_from_buffer() {
        if (at_sign_seen_) buffer_.insert(0, U"%40");
        at_sign_seen_ = true;
        for (char32_t cp : buffer_) {
            // Only the first ':' of the whole userinfo separates name and password. The flag
            // outlives the call, so after another '@' the text still goes to the password, and
            // later colons are kept as "%3A".
            if (cp == ':' && !password_token_seen_) {
                password_token_seen_ = true;
                continue;
            }
            percent_encode_cp(password_token_seen_ ? url_.password : url_.username, cp,
                              EncodeSet::Userinfo);
        }
        buffer_.clear();
    }

    // Serves as the hostname state too: the two differ only when a setter overrides
    // the state, and nothing here does.
    bool host_state(char32_t c) {
        if (c == ':' && !inside_brackets_) {
            if (buffer_.empty()) return false;
            if (!set_host_from_buffer()) return false;
            state_ = State::Port;
        } else if (ends_authority(c, special())) {
            --p_;
            if (special() && buffer_.empty()) return false;
            if (!set_host_from_buffer()) return false;
            state_ = State::PathStart;
        } else {
            // A ':' between brackets belongs to an IPv6 address, not to a port.
            if (c == '[') inside_brackets_ = true;
            if (c == ']') inside_brackets_ = false;
            buffer_.push_back(c);
        }
        return true;
    }

    bool port_state(char32_t c) {
        if (is_ascii_digit(c)) {
            // Leading zeros are allowed without limit, so accumulate the value
            // rather than the text.
            port_value_ = port_value_ * 10 + (c - '0');
            // Checked after every digit, so the value is at most 65535 between steps and the next
            // multiplication cannot overflow.
            if (port_value_ > 65535) return false;
            port_digits_ = true;
        } else if (ends_authority(c, special())) {
            if (port_digits_) set_port(static_cast<uint16_t>(port_value_));
            state_ = State::PathStart;
            --p_;
        } else {
            return false;
        }
        return true;
    }

    // The scheme's default port is not kept, so "http://h:80/" equals "http://h/".
    void set_port(uint16_t port) {
        if (default_port(url_.scheme) == port)
            url_.port.reset();
        else
            url_.port = port;
    }

    bool file_state(char32_t c) {
        url_.scheme = "file";
        url_.host = std::string();
        if (c == '/' || c == '\\') {
            state_ = State::FileSlash;
        } else if (base_ && base_->scheme == "file") {
            continue_file_base(c);
        } else {
            state_ = State::Path;
            --p_;
        }
        return true;
    }

    // "file:" without a slash resolves against a file base: its host and path, and its
    // query unless the input brings its own.
    void continue_file_base(char32_t c) {
        url_.host = base_->host;
        url_.path = base_->path;
        url_.query = base_->query;
        if (c == '?') {
            start_query();
        } else if (c == '#') {
            start_fragment();
        } else if (c != kEof) {
            url_.query.reset();
            // A drive letter starts a new path instead of one relative to the base's.
            if (!starts_with_windows_drive_letter(from_pointer()))
                shorten_path(url_);
            else
                url_.path.clear();
            state_ = State::Path;
            --p_;
        }
    }

    bool file_slash_state(char32_t c) {
        if (c == '/' || c == '\\') {
            state_ = State::FileHost;
            return true;
        }
        if (base_ && base_->scheme == "file") {
            // "/x" against a file base keeps the base's host and its drive letter.
            url_.host = base_->host;
            if (!starts_with_windows_drive_letter(from_pointer()) && !base_->path.empty() &&
                is_normalized_windows_drive_letter(base_->path[0]))
                url_.path.push_back(base_->path[0]);
        }
        state_ = State::Path;
        --p_;
        return true;
    }

    bool file_host_state(char32_t c) {
        if (c != kEof && c != '/' && c != '\\' && c != '?' && c != '#') {
            buffer_.push_back(c);
            return true;
        }
        --p_;
        if (is_windows_drive_letter(buffer_)) {
            // "file://C:/x": the drive letter is the first path segment, and
            // the buffer carries it into the path state.
            path_buffer_ = utf8_encode(buffer_);
            buffer_.clear();
            state_ = State::Path;
            return true;
        }
        if (!set_file_host_from_buffer()) return false;
        state_ = State::PathStart;
        return true;
    }

    bool path_start_state(char32_t c) {
        if (special()) {
            state_ = State::Path;
            if (c != '/' && c != '\\') --p_;
        } else if (c == '?') {
            start_query();
        } else if (c == '#') {
            start_fragment();
        } else if (c != kEof) {
            state_ = State::Path;
            if (c != '/') --p_;
        }
        return true;
    }

    bool path_state(char32_t c) {
        const bool slash = c == '/' || (special() && c == '\\');
        if (c != kEof && !slash && c != '?' && c != '#') {
            percent_encode_cp(path_buffer_, c, EncodeSet::Path);
            return true;
        }
        end_path_segment(slash);
        if (c == '?') {
            start_query();
        } else if (c == '#') {
            start_fragment();
        }
        return true;
    }

    // Moves the buffered segment, already percent-encoded, into the path. A dot
    // segment that ends the path still leaves the path ending in '/'.
    void end_path_segment(bool slash) {
        if (is_double_dot(path_buffer_)) {
            shorten_path(url_);
            // After a slash another segment follows and ends the path itself; without one, the
            // empty segment supplies the closing '/'. "/a/b/.." leaves [a] and then adds an empty
            // segment, which reads "/a/".
            if (!slash) url_.path.emplace_back();
        } else if (is_single_dot(path_buffer_)) {
            if (!slash) url_.path.emplace_back();
        } else {
            // "C|" as a file URL's first segment is the drive "C:".
            if (url_.scheme == "file" && url_.path.empty() && path_buffer_.size() == 2 &&
                is_windows_drive_letter(utf8_decode(path_buffer_)))
                path_buffer_[1] = ':';
            url_.path.push_back(std::move(path_buffer_));
        }
        // Needed after the move as well, since a moved-from string is valid but its contents are
        // unspecified.
        path_buffer_.clear();
    }

    bool opaque_path_state(char32_t c) {
        if (c == '?') {
            start_query();
        } else if (c == '#') {
            start_fragment();
        } else if (c != kEof) {
            // Printable ASCII is kept as it is, spaces and quotes included.
            percent_encode_cp(*url_.opaque_path, c, EncodeSet::C0Control);
        }
        return true;
    }

    bool query_state(char32_t c) {
        if (c != '#' && c != kEof) {
            buffer_.push_back(c);
            return true;
        }
        // The query is collected whole and encoded when it ends. The two sets differ in the
        // apostrophe: "?a'b" is stored as "a%27b" for http and as "a'b" for a scheme that is not
        // special.
        percent_encode_bytes(*url_.query, utf8_encode(buffer_),
                             special() ? EncodeSet::SpecialQuery : EncodeSet::Query);
        buffer_.clear();
        if (c == '#') start_fragment();
        return true;
    }

    bool fragment_state(char32_t c) {
        if (c != kEof) percent_encode_cp(*url_.fragment, c, EncodeSet::Fragment);
        return true;
    }

    // A '?' or '#' always starts its component, even when nothing follows it.
    void start_query() {
        // The query and fragment states write through these optionals without a check, so they
        // must be entered through start_query() and start_fragment().
        url_.query = std::string();
        state_ = State::Query;
    }
    void start_fragment() {
        url_.fragment = std::string();
        state_ = State::Fragment;
    }

    void copy_authority_from_base() {
        url_.username = base_->username;
        url_.password = base_->password;
        url_.host = base_->host;
        url_.port = base_->port;
    }

    bool set_host_from_buffer() {
        auto host = parse_host(buffer_, !special());
        if (!host) return false;
        url_.host = std::move(host);
        buffer_.clear();
        return true;
    }

    // A file URL's empty host and "localhost" both name this machine, kept as the empty host.
    bool set_file_host_from_buffer() {
        if (buffer_.empty()) {
            url_.host = std::string();
            return true;
        }
        auto host = parse_host(buffer_, false);
        if (!host) return false;
        if (*host == "localhost") host->clear();
        url_.host = std::move(host);
        buffer_.clear();
        return true;
    }

    std::u32string in_;
    // Not owned, and null when there is no base.
    const Url* base_;
    Url url_;
    State state_ = State::SchemeStart;
    // Index of the current code point in in_. It is signed because it can be -1 just before a
    // restart; in_.size() stands for the kEof step.
    std::ptrdiff_t p_ = 0;
    // Serves the scheme, userinfo, host and query in turn, so a state that fills it has to leave
    // it empty for the next one.
    std::u32string buffer_;
    std::string path_buffer_;  // the path state's buffer, kept encoded
    bool at_sign_seen_ = false, inside_brackets_ = false, password_token_seen_ = false;
    uint32_t port_value_ = 0;
    bool port_digits_ = false;
};

// Trims spaces and C0 controls at both ends, then drops tabs and line breaks everywhere, so a URL
// broken over two lines is read as one. Other controls inside stay and are escaped or refused by
// the component they fall in.
std::u32string preprocess(std::string_view input) {
    std::u32string in = utf8_decode(input);
    std::size_t begin = 0, end = in.size();
    while (begin < end && in[begin] <= 0x20) ++begin;
    while (end > begin && in[end - 1] <= 0x20) --end;
    std::u32string out;
    out.reserve(end - begin);
    for (std::size_t i = begin; i < end; ++i)
        if (in[i] != '\t' && in[i] != '\n' && in[i] != '\r') out.push_back(in[i]);
    return out;
}

// application/x-www-form-urlencoded

std::string form_decode(std::string_view s) {
    // '+' has to become a space before the percent-decoding; in the other order a '+' written as
    // "%2B" would turn into a space too.
    std::string plus;
    plus.reserve(s.size());
    for (char c : s) plus.push_back(c == '+' ? ' ' : c);
    return base::utf8::make_valid(base::percent_decode(plus));
}

std::vector<std::pair<std::string, std::string>> form_parse(std::string_view s) {
    std::vector<std::pair<std::string, std::string>> out;
    std::size_t start = 0;
    // start equals s.size() for an empty string or after a trailing '&', which yields an empty
    // piece that is skipped. After the last piece start is s.size() + 1 and the loop ends.
    // "a=1&&b" gives the pairs (a, 1) and (b, empty), and only the first '=' of a piece splits it.
    while (start <= s.size()) {
        std::size_t amp = s.find('&', start);
        if (amp == std::string_view::npos) amp = s.size();
        const std::string_view seq = s.substr(start, amp - start);
        start = amp + 1;
        if (seq.empty()) continue;
        const std::size_t eq = seq.find('=');
        if (eq == std::string_view::npos)
            out.emplace_back(form_decode(seq), std::string());
        else
            out.emplace_back(form_decode(seq.substr(0, eq)), form_decode(seq.substr(eq + 1)));
    }
    return out;
}

}  // namespace

std::optional<Url> parse(std::string_view input, const Url* base) {
    return Parser(preprocess(input), base).run();
}

// The parsed base is a local that lives as long as the Parser pointing at it. A base that does not
// parse fails the call even when the input is absolute and would not need it.
std::optional<Url> parse(std::string_view input, std::string_view base) {
    auto parsed_base = parse(base, nullptr);
    if (!parsed_base) return std::nullopt;
    return parse(input, &*parsed_base);
}

// Each segment gets a '/' in front, so a final empty segment shows as a closing slash and a path
// without segments is an empty string.
std::string Url::pathname() const {
    if (opaque_path) return *opaque_path;
    std::string out;
    for (const auto& segment : path) {
        out.push_back('/');
        out += segment;
    }
    return out;
}

std::string Url::search() const { return query && !query->empty() ? "?" + *query : std::string(); }
std::string Url::hash() const {
    return fragment && !fragment->empty() ? "#" + *fragment : std::string();
}

std::string Url::host_with_port() const {
    if (!host) return {};
    if (!port) return *host;
    return *host + ':' + std::to_string(*port);
}

std::string Url::href() const {
    std::string out = scheme + ':';
    if (host) {
        out += "//";
        if (!username.empty() || !password.empty()) {
            out += username;
            if (!password.empty()) out += ':' + password;
            out += '@';
        }
        out += host_with_port();
    } else if (!opaque_path && path.size() > 1 && path[0].empty()) {
        // Without it "/.//x" would come back as a URL whose host is empty.
        out += "/.";
    }
    out += pathname();
    if (query) out += '?' + *query;
    if (fragment) out += '#' + *fragment;
    return out;
}

// A blob URL has another URL as its path and takes over the origin of that one, provided it is
// http or https. That also limits the recursion to one level. "file" and the schemes not listed
// here give "null".
std::string Url::origin() const {
    if (scheme == "blob") {
        auto inner = parse(pathname());
        if (inner && (inner->scheme == "http" || inner->scheme == "https")) return inner->origin();
        return "null";
    }
    if (scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
        scheme == "ftp")
        return scheme + "://" + host_with_port();
    return "null";
}

// Keeps the place of the first pair with the name and drops the later ones: setting a to 9 in
// "a=1&b=2&a=3" gives "a=9&b=2". The whole query is decoded and written anew, so the other pairs
// may change their spelling: "b" becomes "b=" and "%20" becomes '+'.
void set_search_param(Url& url, std::string_view name_in, std::string_view value_in) {
    const std::string name = base::utf8::make_valid(name_in),
                      value = base::utf8::make_valid(value_in);
    auto pairs = form_parse(url.query ? std::string_view(*url.query) : std::string_view());
    const auto named = [&name](const auto& pair) { return pair.first == name; };
    // The later pairs of the name go in one pass: erasing them one by one moved the rest each time.
    if (auto first = std::find_if(pairs.begin(), pairs.end(), named); first != pairs.end()) {
        first->second = value;
        pairs.erase(std::remove_if(std::next(first), pairs.end(), named), pairs.end());
    } else {
        pairs.emplace_back(name, value);
    }
    std::string out;
    for (const auto& [n, v] : pairs) {
        if (!out.empty()) out.push_back('&');
        // FormUrlencoded covers '&', '=' and '+', so one inside a name or value cannot be mistaken
        // for a separator or a space when the query is parsed again.
        percent_encode_bytes(out, n, EncodeSet::FormUrlencoded, true);
        out.push_back('=');
        percent_encode_bytes(out, v, EncodeSet::FormUrlencoded, true);
    }
    // Never empty: there is at least the pair just set.
    url.query = std::move(out);
}

}  // namespace fw::url
