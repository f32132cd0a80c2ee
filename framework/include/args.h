#pragma once
// Taking a command's arguments out of its payload. The rejection texts are the ones pages see.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "request.h"

namespace fw::args {

// "invalid args `key` for command `cmd`: reason"
[[nodiscard]] std::string invalid_args(std::string_view key, std::string_view cmd,
                                       std::string_view reason);

[[nodiscard]] std::expected<std::string, std::string> required_string(const Request& r,
                                                                      std::string_view key);
// As required_string, moving the text out of the payload instead of copying it: for a command
// that reads the argument once. The key then holds an empty string.
[[nodiscard]] std::expected<std::string, std::string> take_string(Request& r, std::string_view key);
[[nodiscard]] std::expected<std::optional<std::string>, std::string> optional_string(
    const Request& r, std::string_view key);
[[nodiscard]] std::expected<std::optional<double>, std::string> optional_f64(const Request& r,
                                                                             std::string_view key);
[[nodiscard]] std::expected<std::optional<float>, std::string> optional_f32(const Request& r,
                                                                            std::string_view key);
[[nodiscard]] std::expected<std::optional<std::uint64_t>, std::string> optional_u64(
    const Request& r, std::string_view key);
[[nodiscard]] std::expected<std::optional<bool>, std::string> optional_bool(const Request& r,
                                                                            std::string_view key);
// Required numbers: absent or null is "missing required key"; otherwise as the optional forms.
[[nodiscard]] std::expected<std::uint64_t, std::string> required_u64(const Request& r,
                                                                     std::string_view key);
[[nodiscard]] std::expected<double, std::string> required_f64(const Request& r,
                                                              std::string_view key);
// A required array of strings. As for required_string, only absence is "missing"; null is the
// wrong type.
[[nodiscard]] std::expected<std::vector<std::string>, std::string> required_string_list(
    const Request& r, std::string_view key);
// Any JSON value under key (absent = nullopt); fails only for a byte payload.
[[nodiscard]] std::expected<std::optional<Json>, std::string> optional_json(const Request& r,
                                                                            std::string_view key);

// The description of a JSON value as the reader reports a type mismatch:
// "invalid type: null, expected a string".
[[nodiscard]] std::string type_error(const Json& found, std::string_view expected);

}  // namespace fw::args
