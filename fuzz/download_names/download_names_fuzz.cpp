// libFuzzer target for the installer-name cleaner: no input may crash, and every name it accepts
// is a plain file name of the allowed bytes, within the limit, of a known kind, and cleans to
// itself again, and never to a hand-over name.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "download_names.h"

namespace {

[[noreturn]] void fail(const char* what, std::string_view in, const std::string& out) {
    std::fprintf(stderr, "download_names_fuzz: %s\n  input:  %.*s\n  output: %s\n", what,
                 static_cast<int>(in.size()), in.data(), out.c_str());
    std::abort();
}

bool allowed(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '-' || c == '_';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view in(reinterpret_cast<const char*>(data), size);
    auto got = velun::core::sanitize_file_name(in);
    if (!got.error.empty()) {
        if (got.error != velun::core::BAD_INSTALLER_NAME &&
            got.error != velun::core::UNSUPPORTED_INSTALLER_KIND)
            fail("unknown failure text", in, std::string(got.error));
        if (!got.name.empty()) fail("a name beside a refusal", in, got.name);
        return 0;
    }
    const std::string& name = got.name;
    if (name.empty() || name.size() > velun::core::MAX_INSTALLER_NAME_BYTES)
        fail("length out of range", in, name);
    for (char c : name)
        if (!allowed(c)) fail("a byte outside the allowed set", in, name);
    if (name.front() == '.' || name.back() == '.') fail("a dot at an end", in, name);
    bool known = false;
    for (auto suffix : velun::core::INSTALLER_SUFFIXES)
        known = known || velun::core::ends_with_ascii_nocase(name, suffix);
    if (!known) fail("accepted without a known suffix", in, name);
    auto again = velun::core::sanitize_file_name(name);
    if (!again.error.empty() || again.name != name) fail("cleaning is not idempotent", in, name);
    // No begin may reach the file that an installer was handed.
    const std::string handed = velun::core::handover_name(name, 1, 0);
    if (velun::core::sanitize_file_name(handed).name == handed)
        fail("a hand-over name cleans to itself", in, handed);
    return 0;
}
