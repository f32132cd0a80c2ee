#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

typedef void CURL;

namespace velun::signin {

using namespace std::chrono_literals;

inline constexpr std::chrono::milliseconds SIGNIN_CONNECT_TIMEOUT = 4s;
inline constexpr std::chrono::milliseconds SIGNIN_REQUEST_TIMEOUT = 8s;
inline constexpr std::string_view SIGNIN_USER_AGENT = "VelunDesktop-Signin/0.1.0";
// Largest answer body read; a larger one counts as unreadable. Far above any answer the
// platform gives (a renewal may carry an inline avatar), so that a well-formed answer is
// never lost after the platform has acted on it, yet still a bound on what garbage costs.
inline constexpr std::size_t MAX_ANSWER_BODY_BYTES = std::size_t{16} * 1024 * 1024;

// A blocking HTTPS client: one libcurl handle, used by one thread at a time.
class HttpClient {
  public:
    HttpClient(HttpClient&& other) noexcept;
    HttpClient& operator=(HttpClient&& other) noexcept;
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;
    ~HttpClient();

    [[nodiscard]] CURL* handle() const noexcept { return curl_; }
    // True when the client runs with the sign-in settings, false for the fallback client.
    [[nodiscard]] bool has_signin_settings() const noexcept { return signin_settings_; }

    // From now on every exchange is over by `deadline`, on top of its own time-outs: one
    // that would start later is not sent, one still running then is cut off, and both
    // count as not answered. None lifts it.
    void set_deadline(std::optional<std::chrono::steady_clock::time_point> deadline) noexcept {
        deadline_ = deadline;
    }
    [[nodiscard]] std::optional<std::chrono::steady_clock::time_point> deadline() const noexcept {
        return deadline_;
    }

  private:
    friend HttpClient signin_http_client();
    HttpClient(CURL* curl, bool signin_settings) noexcept
        : curl_(curl), signin_settings_(signin_settings) {}

    CURL* curl_ = nullptr;
    bool signin_settings_ = false;
    std::optional<std::chrono::steady_clock::time_point> deadline_;
};

// The client with the 4 s connect and 8 s request time-outs and the sign-in User-Agent.
// When those settings cannot be applied, a plain client bounded by 30 s is used instead;
// when no client can be made at all, the process ends with a failure report.
[[nodiscard]] HttpClient signin_http_client();

struct HeaderField {
    std::string_view name;
    std::string_view value;
};

// What came back: the final status, and the body when it was read whole in time (only for
// 2xx answers; other bodies are not read).
struct HttpAnswer {
    long status = 0;
    bool body_complete = false;
    std::string body;
};

// Why no answer came: not sent (bad header value, no connection, TLS failure, the client's
// deadline already past) or no answer within the time-outs or by the client's deadline.
enum class SendError { NotSent, NoAnswer };

// True when `value` may be sent as a header value: no control characters but tab.
[[nodiscard]] bool is_header_value(std::string_view value) noexcept;

// POSTs `body` as application/json to `url`. Header values that a header may not hold are
// refused before anything is sent.
[[nodiscard]] std::expected<HttpAnswer, SendError> post_json(
    HttpClient& client, const std::string& url, std::string_view body,
    std::span<const HeaderField> extra_headers);

}  // namespace velun::signin
