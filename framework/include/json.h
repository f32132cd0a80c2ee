#pragma once
#include <nlohmann/json.hpp>
#include <string>

namespace fw {
using Json = nlohmann::json;

// JSON text for the page. Strings that are not UTF-8 (an error text of the system, a name a
// page sent) are written with U+FFFD in place of the bad bytes instead of failing.
inline std::string to_json_text(const Json& value, bool ascii = false) {
    return value.dump(-1, ' ', ascii, Json::error_handler_t::replace);
}
}  // namespace fw
