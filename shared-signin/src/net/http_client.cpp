#include "net/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <utility>

namespace velun::signin {
namespace {

using Clock = std::chrono::steady_clock;

struct SlistFree {
    void operator()(curl_slist* list) const noexcept { curl_slist_free_all(list); }
};
using SlistPtr = std::unique_ptr<curl_slist, SlistFree>;

void ensure_curl_global() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool apply_signin_settings(CURL* curl) {
    const std::string ua(SIGNIN_USER_AGENT);
    return curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS,
                            long{SIGNIN_CONNECT_TIMEOUT.count()}) == CURLE_OK &&
           curl_easy_setopt(curl, CURLOPT_USERAGENT, ua.c_str()) == CURLE_OK &&
           curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
           curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https") == CURLE_OK;
}

// One exchange in progress: the phase deadlines and what has come back so far.
struct Exchange {
    CURL* curl = nullptr;
    Clock::time_point request_deadline;
    Clock::time_point body_deadline{};
    // The client's deadline, which bounds both phases; reaching it cuts the exchange off.
    std::optional<Clock::time_point> cut_off;
    bool was_cut = false;
    bool headers_done = false;
    bool too_large = false;
    long status = 0;
    std::string body;
    std::chrono::milliseconds request_timeout{};
};

size_t on_header(char* data, size_t size, size_t count, void* user) noexcept {
    auto* ex = static_cast<Exchange*>(user);
    const size_t len = size * count;
    const std::string_view line(data, len);
    if (line == "\r\n" || line == "\n") {
        long code = 0;
        curl_easy_getinfo(ex->curl, CURLINFO_RESPONSE_CODE, &code);
        // Interim 1xx answers are followed by the final one.
        if (code >= 200 || code == 101) {
            ex->headers_done = true;
            ex->status = code;
            ex->body_deadline = Clock::now() + ex->request_timeout;
            if (ex->cut_off && *ex->cut_off < ex->body_deadline) ex->body_deadline = *ex->cut_off;
        }
    }
    return len;
}

size_t on_body(char* data, size_t size, size_t count, void* user) noexcept {
    auto* ex = static_cast<Exchange*>(user);
    const size_t len = size * count;
    // Only a 2xx body is read; any other status is known already, so stop here.
    if (ex->status < 200 || ex->status > 299) return CURL_WRITEFUNC_ERROR;
    if (ex->body.size() + len > MAX_ANSWER_BODY_BYTES) {
        ex->too_large = true;
        return CURL_WRITEFUNC_ERROR;
    }
    try {
        ex->body.append(data, len);
    } catch (...) {
        return CURL_WRITEFUNC_ERROR;
    }
    return len;
}

// The request has until the answer's headers; the body then has its own time from its
// start. A non-zero return aborts the transfer.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) noexcept {
    auto* ex = static_cast<Exchange*>(user);
    const auto now = Clock::now();
    if (now < (ex->headers_done ? ex->body_deadline : ex->request_deadline)) return 0;
    if (ex->cut_off && now >= *ex->cut_off) ex->was_cut = true;
    return 1;
}

}  // namespace

HttpClient::HttpClient(HttpClient&& other) noexcept
    : curl_(std::exchange(other.curl_, nullptr)),
      signin_settings_(other.signin_settings_),
      deadline_(other.deadline_) {}

HttpClient& HttpClient::operator=(HttpClient&& other) noexcept {
    if (this != &other) {
        if (curl_) curl_easy_cleanup(curl_);
        curl_ = std::exchange(other.curl_, nullptr);
        signin_settings_ = other.signin_settings_;
        deadline_ = other.deadline_;
    }
    return *this;
}

HttpClient::~HttpClient() {
    if (curl_) curl_easy_cleanup(curl_);
}

HttpClient signin_http_client() {
    ensure_curl_global();
    CURL* curl = curl_easy_init();
    if (!curl) {
        std::fputs("velun-signin: cannot create the HTTPS client\n", stderr);
        std::abort();
    }
    if (apply_signin_settings(curl)) return HttpClient(curl, true);
    // The fallback keeps the library's defaults but stays bounded.
    curl_easy_reset(curl);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    return HttpClient(curl, false);
}

bool is_header_value(std::string_view value) noexcept {
    for (char ch : value) {
        const auto c = static_cast<unsigned char>(ch);
        if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
    }
    return true;
}

std::expected<HttpAnswer, SendError> post_json(HttpClient& client, const std::string& url,
                                               std::string_view body,
                                               std::span<const HeaderField> extra_headers) {
    CURL* curl = client.handle();
    SlistPtr headers;
    const auto add = [&](const std::string& line) {
        curl_slist* next = curl_slist_append(headers.get(), line.c_str());
        if (!next) return false;
        (void)headers.release();
        headers.reset(next);
        return true;
    };
    // "Expect:" turns off curl's 100-continue wait on larger bodies.
    if (!add("Content-Type: application/json") || !add("Expect:"))
        return std::unexpected(SendError::NotSent);
    for (const HeaderField& field : extra_headers) {
        if (!is_header_value(field.value)) return std::unexpected(SendError::NotSent);
        std::string line;
        line.append(field.name).append(": ").append(field.value);
        const bool added = add(line);
        // The line may hold a credential: wipe the copy before it is freed.
        volatile char* p = line.data();
        for (std::size_t i = 0; i < line.size(); ++i) p[i] = 0;
        if (!added) return std::unexpected(SendError::NotSent);
    }

    const std::chrono::milliseconds request_timeout =
        client.has_signin_settings() ? SIGNIN_REQUEST_TIMEOUT : std::chrono::milliseconds(30s);
    Exchange ex;
    ex.curl = curl;
    ex.request_timeout = request_timeout;
    const auto start = Clock::now();
    ex.request_deadline = start + request_timeout;
    // Backstop in case the progress callback is not called: both phases together.
    auto backstop = std::chrono::milliseconds(2 * request_timeout.count() + 1000);
    if (const auto cut_off = client.deadline()) {
        if (start >= *cut_off) return std::unexpected(SendError::NotSent);
        ex.cut_off = cut_off;
        ex.request_deadline = std::min(ex.request_deadline, *cut_off);
        // Rounded up, so that the backstop never fires before the deadline itself.
        backstop =
            std::min(backstop, std::chrono::ceil<std::chrono::milliseconds>(*cut_off - start));
    }

    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &on_header);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &ex);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &on_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &ex);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &on_progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &ex);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(backstop.count()));

    const CURLcode rc = curl_easy_perform(curl);

    // Nothing of this exchange may point at locals once it is over.
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, nullptr);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, nullptr);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, nullptr);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, nullptr);
    for (curl_slist* item = headers.get(); item; item = item->next) {
        volatile char* p = item->data;
        for (; *p; ++p) *p = 0;
    }

    // Cut off by the deadline before a usable answer was whole (by the progress callback or
    // the backstop): not answered, whatever phase it was in. A status outside 2xx is known
    // from its headers alone and stands.
    const bool cut = ex.was_cut || (rc != CURLE_OK && ex.cut_off && Clock::now() >= *ex.cut_off);
    if (cut && (!ex.headers_done || (ex.status >= 200 && ex.status <= 299)))
        return std::unexpected(SendError::NoAnswer);
    if (!ex.headers_done) {
        return std::unexpected(rc == CURLE_COULDNT_CONNECT || rc == CURLE_COULDNT_RESOLVE_HOST ||
                                       rc == CURLE_SSL_CONNECT_ERROR ||
                                       rc == CURLE_PEER_FAILED_VERIFICATION
                                   ? SendError::NotSent
                                   : SendError::NoAnswer);
    }
    HttpAnswer answer;
    answer.status = ex.status;
    answer.body_complete = rc == CURLE_OK && !ex.too_large;
    if (answer.body_complete) answer.body = std::move(ex.body);
    return answer;
}

}  // namespace velun::signin
