// libFuzzer target for the JSON reader: no input may crash or read out of bounds, and on every
// input within the depth limit read_json must agree with nlohmann::json::parse, value types
// and double bits included (see tests/unit/json/json_agreement.h for the NUL-byte case).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "json_agreement.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (!fw::json_agreement::comparable(text)) {
        (void)fw::read_json(text);  // deeper than the limit: only must not crash
        return 0;
    }
    const std::string d = fw::json_agreement::disagreement(text);
    if (!d.empty()) {
        std::fprintf(stderr, "json_fuzz: read_json disagrees with nlohmann: %s\n", d.c_str());
        std::abort();
    }
    return 0;
}
