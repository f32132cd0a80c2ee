#include "script_literal.h"

#include <glib.h>

#include <cstdio>
#include <utility>

#include "base/utf8.h"

namespace velun::core {
namespace {

// Grapheme_Extend: the marks Mn and Me, plus Other_Grapheme_Extend.
bool is_grapheme_extend(gunichar c) {
    GUnicodeType t = g_unichar_type(c);
    if (t == G_UNICODE_NON_SPACING_MARK || t == G_UNICODE_ENCLOSING_MARK) return true;
    static constexpr std::pair<gunichar, gunichar> other[] = {
        {0x09BE, 0x09BE},   {0x09D7, 0x09D7},   {0x0B3E, 0x0B3E},   {0x0B57, 0x0B57},
        {0x0BBE, 0x0BBE},   {0x0BD7, 0x0BD7},   {0x0CC2, 0x0CC2},   {0x0CD5, 0x0CD6},
        {0x0D3E, 0x0D3E},   {0x0D57, 0x0D57},   {0x0DCF, 0x0DCF},   {0x0DDF, 0x0DDF},
        {0x1B35, 0x1B35},   {0x200C, 0x200C},   {0x302E, 0x302F},   {0xFF9E, 0xFF9F},
        {0x1133E, 0x1133E}, {0x11357, 0x11357}, {0x114B0, 0x114B0}, {0x114BD, 0x114BD},
        {0x115AF, 0x115AF}, {0x11930, 0x11930}, {0x1D165, 0x1D165}, {0x1D16E, 0x1D172},
        {0x1F3FB, 0x1F3FF}, {0xE0020, 0xE007F},
    };
    for (auto [lo, hi] : other) {
        if (c >= lo && c <= hi) return true;
    }
    return false;
}

bool is_unprintable(gunichar c) {
    switch (g_unichar_type(c)) {
        case G_UNICODE_CONTROL:
        case G_UNICODE_FORMAT:
        case G_UNICODE_SURROGATE:
        case G_UNICODE_PRIVATE_USE:
        case G_UNICODE_UNASSIGNED:
        case G_UNICODE_LINE_SEPARATOR:
        case G_UNICODE_PARAGRAPH_SEPARATOR:
            return true;
        case G_UNICODE_SPACE_SEPARATOR:
            return c != 0x20;
        default:
            return false;
    }
}

}  // namespace

std::string script_string_literal(std::string_view text) {
    // Bad bytes are repaired by the one rule of every text, so the literal is valid script
    // text and shows what the page would show for the same bytes.
    const std::string valid = base::utf8::make_valid(text);
    std::string out = "\"";
    out.reserve(valid.size() + 2);
    std::string_view rest = valid;
    while (!rest.empty()) {
        const auto [c, length] = base::utf8::decode_front(rest);
        const std::string_view bytes = rest.substr(0, length);
        rest.remove_prefix(length);
        switch (c) {
            case U'\0':
                // "\0" before a digit would read as an octal escape.
                out +=
                    !rest.empty() && rest.front() >= '0' && rest.front() <= '9' ? "\\x00" : "\\0";
                break;
            case U'\\':
                out += "\\\\";
                break;
            case U'"':
                out += "\\\"";
                break;
            case U'\t':
                out += "\\t";
                break;
            case U'\n':
                out += "\\n";
                break;
            case U'\r':
                out += "\\r";
                break;
            default: {
                const auto g = static_cast<gunichar>(c);
                if (is_grapheme_extend(g) || is_unprintable(g)) {
                    char buf[16];
                    std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(g));
                    out += buf;
                } else {
                    out += bytes;
                }
            }
        }
    }
    out += '"';
    return out;
}

}  // namespace velun::core
