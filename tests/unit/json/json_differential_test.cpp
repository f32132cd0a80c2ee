// read_json against nlohmann on generated documents and on damaged copies of them. Seeded, so
// a failure repeats; the count is bounded.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <string_view>

#include "json_agreement.h"
#include "json_reader.h"

namespace fw {
namespace {

// Builds pseudo-random JSON text from one seeded generator. document() starts the recursion at
// value(), and the writing methods append to out_, so no partial strings are passed around.
// damage() draws from the same generator, so adding or reordering calls changes every later
// document of that seed.
class Writer {
  public:
    explicit Writer(std::uint64_t seed) : rng_(seed) {}

    std::string document() {
        out_.clear();
        space();
        value(0);
        space();
        return out_;
    }

    // One to three damages: overwritten, inserted, deleted or repeated bytes, or a cut end.
    std::string damage(std::string text) {
        static const char* const kPieces[] = {
            "\"",
            "\\",
            ",",
            ":",
            "[",
            "]",
            "{",
            "}",
            "\xC3",
            "\xA9",
            "\xED\xA0\x80",
            "\xF4\x90",
            "\x80",
            "\xFF",
            "\x01",
            "\x7F",
            "e",
            "E",
            "-",
            "+",
            ".",
            "0",
            "9",
            "\\u",
            "\\uD800",
            "\\uDC00",
            "\\u00",
            " ",
            "\t",
            "\f",
            "true",
            "nul",
            "1e999",
            "\0",
        };
        const int count = 1 + static_cast<int>(below(3));
        for (int i = 0; i < count; ++i) {
            // The position may equal the size, meaning the end of the text. Insert, erase and
            // resize accept that, while the two cases that index a byte test for it first. This
            // also keeps an already emptied text valid for the next damage.
            const std::size_t at = below(text.size() + 1);
            switch (below(6)) {
                case 0:
                    if (at < text.size()) text[at] = static_cast<char>(below(256));
                    break;
                case 1: {
                    const char* piece = kPieces[below(std::size(kPieces))];
                    // The "\0" piece looks empty as a C string, so it is recognised by its first
                    // byte and built as one NUL character; converting it directly would insert
                    // nothing.
                    text.insert(at, piece[0] == '\0' ? std::string(1, '\0') : std::string(piece));
                    break;
                }
                case 2:
                    text.erase(at, 1 + below(4));
                    break;
                case 3:
                    text.resize(at);
                    break;
                case 4:
                    // substr makes a copy of zero to seven bytes before the insert, so the source
                    // and target may overlap.
                    text.insert(at, text.substr(below(text.size() + 1), below(8)));
                    break;
                default:
                    if (at < text.size()) text[at] = static_cast<char>(text[at] ^ (1 << below(8)));
                    break;
            }
        }
        return text;
    }

  private:
    // Yields 0 to n - 1; zero is answered without a draw, which avoids a modulo by zero.
    std::uint64_t below(std::uint64_t n) { return n == 0 ? 0 : rng_() % n; }
    bool chance(int percent) { return below(100) < static_cast<std::uint64_t>(percent); }

    void space() {
        static const char kSpace[] = {' ', '\t', '\n', '\r'};
        if (!chance(20)) return;
        for (std::uint64_t n = 1 + below(3); n > 0; --n) out_ += kSpace[below(4)];
    }

    void value(int depth) {
        // Kinds 6 and 7 are the containers. From depth 6 on they cannot be drawn, so the recursion
        // ends and an undamaged document nests at most six brackets deep.
        const std::uint64_t kind = below(depth >= 6 ? 6 : 8);
        switch (kind) {
            case 0:
                out_ += "null";
                break;
            case 1:
                out_ += chance(50) ? "true" : "false";
                break;
            case 2:
            case 3:
                number();
                break;
            case 4:
            case 5:
                string();
                break;
            case 6:
                array(depth);
                break;
            default:
                object(depth);
                break;
        }
    }

    // leading_nonzero keeps the first digit in 1 to 9, because JSON forbids an integer part such
    // as 012. Fractions and exponents pass false, since zeros may lead there.
    void digits(std::uint64_t n, bool leading_nonzero) {
        for (std::uint64_t i = 0; i < n; ++i)
            out_ += static_cast<char>('0' + (i == 0 && leading_nonzero ? 1 + below(9) : below(10)));
    }

    void number() {
        static const char* const kEdges[] = {
            "9223372036854775807",
            "9223372036854775808",
            "-9223372036854775808",
            "-9223372036854775809",
            "18446744073709551615",
            "18446744073709551616",
            "-0",
            "1.7976931348623157e308",
            "2.2250738585072014e-308",
            "4.9406564584124654e-324",
            "2.4703282292062327e-324",
            "1e308",
            "1e-324",
            "0.1",
            "-0.0",
        };
        // An edge value is already a whole number, so it returns before a sign, fraction or
        // exponent could be added.
        if (chance(15)) {
            out_ += kEdges[below(std::size(kEdges))];
            return;
        }
        if (chance(40)) out_ += '-';
        if (chance(15))
            out_ += '0';
        else
            digits(1 + below(chance(20) ? 25 : 6), true);
        if (chance(30)) {
            out_ += '.';
            digits(1 + below(chance(20) ? 30 : 4), false);
        }
        if (chance(25)) {
            out_ += chance(50) ? 'e' : 'E';
            if (chance(50)) out_ += chance(50) ? '-' : '+';
            // Usually one to three digits, sometimes up to six, so some exponents take the number
            // beyond the range of double.
            digits(1 + below(chance(10) ? 6 : 3), false);
        }
    }

    void escaped_unit(std::uint32_t unit) {
        static const char kHexLower[] = "0123456789abcdef";
        static const char kHexUpper[] = "0123456789ABCDEF";
        const char* hex = chance(50) ? kHexLower : kHexUpper;
        out_ += "\\u";
        for (int shift = 12; shift >= 0; shift -= 4) out_ += hex[(unit >> shift) & 0xF];
    }

    void code_point(std::uint32_t cp) {
        // JSON forbids a raw quote, backslash or control character inside a string, so these must
        // be escaped; other characters are escaped one time in ten for variety.
        if (cp == '"' || cp == '\\' || cp < 0x20 || chance(10)) {
            static const char kShort[] = "\"\\/bfnrt";
            if (chance(30)) {
                out_ += '\\';
                // The short escape is drawn without regard to cp, so it may stand for another
                // character. That is harmless here because both readers get the same text.
                out_ += kShort[below(8)];
            } else if (cp >= 0x10000) {
                escaped_unit(0xD800 + ((cp - 0x10000) >> 10));
                escaped_unit(0xDC00 + ((cp - 0x10000) & 0x3FF));
            } else {
                escaped_unit(cp);
            }
            return;
        }
        if (cp < 0x80) {
            out_ += static_cast<char>(cp);
        } else if (cp < 0x800) {
            // Two-byte UTF-8 puts the top bits in the lead byte and six in the next: 0xE9 becomes
            // C3 A9. The longer forms below add one six-bit byte each.
            out_ += static_cast<char>(0xC0 | (cp >> 6));
            out_ += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out_ += static_cast<char>(0xE0 | (cp >> 12));
            out_ += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out_ += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out_ += static_cast<char>(0xF0 | (cp >> 18));
            out_ += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out_ += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out_ += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }

    std::uint32_t random_code_point() {
        switch (below(10)) {
            case 0:
                return static_cast<std::uint32_t>(below(0x20));
            case 1:
                return chance(50) ? '"' : '\\';
            case 2:
                return static_cast<std::uint32_t>(0x80 + below(0x780));
            case 3: {
                std::uint32_t cp = static_cast<std::uint32_t>(0x800 + below(0xF800));
                // Surrogates are not characters and have no valid UTF-8 form, so a draw in that
                // range moves up by 0x800: 0xD800 becomes 0xE000 and 0xDFFF becomes 0xE7FF.
                return cp >= 0xD800 && cp <= 0xDFFF ? cp + 0x800 : cp;
            }
            case 4:
                return static_cast<std::uint32_t>(0x10000 + below(0x100000));
            default:
                return static_cast<std::uint32_t>(0x20 + below(0x5F));
        }
    }

    void string() {
        out_ += '"';
        // Counts code points, not bytes, and may be zero, which gives an empty string.
        const std::uint64_t length = below(chance(10) ? 200 : 12);
        const bool ascii_only = chance(40);
        for (std::uint64_t i = 0; i < length; ++i)
            code_point(ascii_only ? static_cast<std::uint32_t>('a' + below(26))
                                  : random_code_point());
        out_ += '"';
    }

    void array(int depth) {
        out_ += '[';
        space();
        const std::uint64_t n = below(5);
        for (std::uint64_t i = 0; i < n; ++i) {
            // The comma goes before each element except the first, so none trails before the
            // bracket.
            if (i) {
                out_ += ',';
                space();
            }
            value(depth + 1);
            space();
        }
        out_ += ']';
    }

    void object(int depth) {
        static const char* const kKeys[] = {"\"a\"",       "\"b\"",       "\"op\"",
                                            "\"\"",        "\"\\u0061\"", "\"\xC3\xA9\"",
                                            "\"\\u00e9\"", "\"width\""};
        out_ += '{';
        space();
        const std::uint64_t n = below(5);
        for (std::uint64_t i = 0; i < n; ++i) {
            if (i) {
                out_ += ',';
                space();
            }
            if (chance(70))
                out_ += kKeys[below(std::size(kKeys))];
            else
                string();
            space();
            out_ += ':';
            space();
            value(depth + 1);
            space();
        }
        out_ += '}';
    }

    std::mt19937_64 rng_;
    std::string out_;
};

std::string hex(std::string_view text) {
    std::string out;
    char buf[4];
    for (const char c : text) {
        // Without the cast, a byte such as 0xC3 would be sign-extended where char is signed and
        // print as more than two digits.
        std::snprintf(buf, sizeof buf, "%02X", static_cast<unsigned char>(c));
        out += buf;
    }
    return out;
}

TEST(JsonDifferential, GeneratedDocumentsReadAsNlohmann) {
    Writer writer(0x5EED'0001);
    int accepted = 0;
    for (int i = 0; i < 20000; ++i) {
        const std::string text = writer.document();
        const std::string d = json_agreement::disagreement(text);
        ASSERT_EQ(d, "") << "document " << i << " hex " << hex(text);
        accepted += read_json(text).has_value();
    }
    // The writer's only refusable output is a number beyond the range of double.
    EXPECT_GT(accepted, 19000);
}

TEST(JsonDifferential, DamagedDocumentsReadAsNlohmann) {
    Writer writer(0x5EED'0002);
    int accepted = 0, refused = 0;
    for (int i = 0; i < 20000; ++i) {
        const std::string original = writer.document();
        // damage() takes its text by value, so all four copies start from the same intact
        // document.
        for (int j = 0; j < 4; ++j) {
            const std::string text = writer.damage(original);
            if (!json_agreement::comparable(text)) continue;
            const std::string d = json_agreement::disagreement(text);
            ASSERT_EQ(d, "") << "document " << i << "/" << j << " hex " << hex(text);
            (read_json(text) ? accepted : refused) += 1;
        }
    }
    // Both outcomes are well represented, or the damage would test little.
    EXPECT_GT(accepted, 5000);
    // Texts nested too deeply are skipped and count on neither side, so both bounds stay well
    // below the 80000 texts made.
    EXPECT_GT(refused, 20000);
}

}  // namespace
}  // namespace fw
