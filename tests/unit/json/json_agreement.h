#pragma once
// Checks read_json against nlohmann::json::parse on one text; shared by the unit tests and the
// fuzzer, so it needs neither GoogleTest nor anything past C++20.

#include <cstddef>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "json_reader.h"

namespace fw::json_agreement {

// nlohmann's reading of text, or nullopt where it refuses it.
inline std::optional<Json> reference(std::string_view text) {
    Json j = Json::parse(text.begin(), text.end(), nullptr, false);
    if (j.is_discarded()) return std::nullopt;
    return j;
}

// Text of a value for messages; never throws on bytes that are not UTF-8.
inline std::string show(const Json& j) {
    return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Empty when a and b are the same value with the same value types throughout, doubles bit for
// bit (so -0.0 is not 0.0); otherwise where they first differ. Stricter than ==, which takes
// 1 for 1u and 1.0.
inline std::string difference(const Json& a, const Json& b, const std::string& where = "$") {
    if (a.type() != b.type())
        return where + ": " + a.type_name() + " " + show(a) + " vs " + b.type_name() + " " +
               show(b);
    switch (a.type()) {
        case Json::value_t::number_float: {
            const double x = a.get<double>(), y = b.get<double>();
            if (std::memcmp(&x, &y, sizeof x) != 0)
                return where + ": " + show(a) + " vs " + show(b);
            return {};
        }
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
        case Json::value_t::boolean:
        case Json::value_t::null:
        case Json::value_t::string:
            if (a != b) return where + ": " + show(a) + " vs " + show(b);
            return {};
        case Json::value_t::array: {
            if (a.size() != b.size()) return where + ": array sizes differ";
            for (std::size_t i = 0; i < a.size(); ++i) {
                std::string d = difference(a[i], b[i], where + "[" + std::to_string(i) + "]");
                if (!d.empty()) return d;
            }
            return {};
        }
        case Json::value_t::object: {
            if (a.size() != b.size()) return where + ": object sizes differ";
            for (auto it = a.begin(); it != a.end(); ++it) {
                auto other = b.find(it.key());
                if (other == b.end()) return where + ": key " + show(Json(it.key())) + " missing";
                std::string d = difference(it.value(), *other, where + "." + it.key());
                if (!d.empty()) return d;
            }
            return {};
        }
        default:
            return where + ": unexpected type " + a.type_name();
    }
}

// The deepest nesting of brackets outside strings: exact for well-formed text, and on any text
// at least as deep as whatever prefix read_json walked before refusing it.
inline std::size_t nesting(std::string_view text) {
    std::size_t depth = 0, deepest = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > deepest) deepest = depth;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return deepest;
}

// Whether the agreement check covers text: nesting beyond the limit is refused on purpose.
inline bool comparable(std::string_view text) { return nesting(text) <= kJsonMaxDepth; }

// Empty when read_json_in_place builds what read_json builds from text (or refuses it too),
// whether no string, the first top-level one or only a long one takes the buffer.
inline std::string in_place_difference(std::string_view text) {
    const std::optional<Json> copied = read_json(text);
    for (const std::size_t take_from :
         {std::size_t{0}, std::size_t{1}, std::size_t{5}, kJsonTakeFrom}) {
        const std::string from = "in place, taking from " + std::to_string(take_from) + ": ";
        const std::optional<Json> in_place = read_json_in_place(std::string(text), take_from);
        if (copied.has_value() != in_place.has_value())
            return from + (in_place ? "accepted, read_json refuses" : "refused, read_json accepts");
        if (copied) {
            std::string d = difference(*in_place, *copied);
            if (!d.empty()) return from + d;
        }
    }
    return {};
}

// Empty when read_json agrees with nlohmann on text; otherwise what went wrong. The one other
// deliberate difference: nlohmann ends the input at a NUL byte after the value, read_json
// refuses the text, and must read the part before the NUL as nlohmann reads the whole.
inline std::string disagreement(std::string_view text) {
    if (std::string d = in_place_difference(text); !d.empty()) return d;
    const std::optional<Json> ours = read_json(text);
    const std::optional<Json> theirs = reference(text);
    if (theirs && !ours) {
        const std::size_t nul = text.find('\0');
        if (nul == std::string_view::npos) return "refused, nlohmann accepts " + show(*theirs);
        const std::optional<Json> before = read_json(text.substr(0, nul));
        if (!before) return "refused the text before the NUL byte; nlohmann accepts it";
        return difference(*before, *theirs);
    }
    // No JSON value holds a raw NUL byte, so one anywhere means text after the value.
    if (ours && text.find('\0') != std::string_view::npos) return "accepted text with a NUL byte";
    if (ours && !theirs) return "accepted as " + show(*ours) + ", nlohmann refuses";
    if (ours && theirs) return difference(*ours, *theirs);
    return {};
}

}  // namespace fw::json_agreement
