#pragma once
// Percent-decoding, as URLs and the command bridge's paths need it.

#include <string>
#include <string_view>

namespace base {

// Each "%" followed by two ASCII hex digits becomes the byte they name; everything else,
// a "%" without two hex digits after it among them, stays as it is. The result is bytes,
// not necessarily UTF-8. "+" is not a space here.
[[nodiscard]] std::string percent_decode(std::string_view in);

}  // namespace base
