#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace velun::signin::testing {

// Talks to the test platform's control API (under VELUN_TEST_PLATFORM, over the same
// trusted TLS as the code under test). Aborts the test binary when the platform is away.
class PlatformControl {
  public:
    PlatformControl();

    void reset();
    // One scripted answer: {"method","path","status","headers","body","delay_ms","drop","once"}.
    void route(const nlohmann::json& spec);
    // Shorthand for a POST route answering `status` with a JSON (or any) body text.
    void answer(const std::string& path, int status, const std::string& body, bool once = false);
    // Every recorded request (control requests excluded), oldest first.
    [[nodiscard]] nlohmann::json requests();
    // The recorded requests to one path.
    [[nodiscard]] nlohmann::json requests_to(const std::string& path);

  private:
    std::string call(const std::string& method, const std::string& sub, const std::string& body);
    std::string base_;
};

}  // namespace velun::signin::testing
