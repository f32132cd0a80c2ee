#pragma once
// A fast, strict JSON reader (RFC 8259) that builds fw::Json values. The bridge reads every
// page argument through it; large arguments (base64 chunks of several MiB) are mostly one long
// string, which it scans many bytes at a time.
//
// Kept within C++20 and free of <expected> so that clang++-14 can build it for fuzzing.
//
// It accepts exactly the texts nlohmann::json::parse(text, nullptr, false) accepts, and the
// value it builds equals nlohmann's (same value types too: integers that fit int64 are
// number_integer when negative, "-0" included, number_unsigned when non-negative and up to
// 2^64-1, any other number is number_float; a repeated object key keeps the last value; one
// UTF-8 byte order mark at the very start is skipped), with two deliberate differences:
//  - Nesting deeper than kJsonMaxDepth arrays and objects is refused. nlohmann has no limit,
//    but its copy, comparison and dump recurse, so very deep values could exhaust the stack.
//  - A NUL byte after the value is refused. nlohmann takes a NUL for the end of the input and
//    ignores what follows; here nothing but whitespace may follow the value.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "json.h"

namespace fw {

// The deepest nesting of arrays and objects read_json accepts ("[[]]" has depth 2).
inline constexpr std::size_t kJsonMaxDepth = 512;

// The value of text, or nullopt when text is not one JSON value (with optional whitespace
// around it), is not valid UTF-8, or nests deeper than kJsonMaxDepth. Throws nothing but
// std::bad_alloc.
[[nodiscard]] std::optional<Json> read_json(std::string_view text);

// Strings this long may take the text's own buffer in read_json_in_place.
inline constexpr std::size_t kJsonTakeFrom = 64 * 1024;

// The same as read_json(text), reusing text's buffer: top-level strings (the document itself,
// or a member or element of the top-level array or object) are decoded in place, and the first
// of at least take_from bytes becomes the value's string without a copy. A text shorter than
// take_from is read as by read_json. Afterwards text holds nothing of use.
[[nodiscard]] std::optional<Json> read_json_in_place(std::string&& text,
                                                     std::size_t take_from = kJsonTakeFrom);

}  // namespace fw
