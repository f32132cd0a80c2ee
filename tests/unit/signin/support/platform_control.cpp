/*
 * Drives the test platform over libcurl: each public operation turns into one blocking HTTP
 * request made by call, with JSON going out or coming back. A transport error or a status other
 * than 200 ends the whole test binary there, so callers use the returned text without checking for
 * errors.
 */
#include "platform_control.h"

#include <curl/curl.h>

#include <cstdio>
#include <cstdlib>

namespace velun::signin::testing {
namespace {

// libcurl treats a return value other than the size handed in as a write error and stops the
// transfer.
size_t collect(char* data, size_t size, size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

}  // namespace

PlatformControl::PlatformControl() {
    const char* base = std::getenv("VELUN_TEST_PLATFORM");
    if (!base || !*base) {
        std::fputs("VELUN_TEST_PLATFORM is not set: run this binary through tests/e2e/harness.py\n",
                   stderr);
        std::abort();
    }
    base_ = base;
}

std::string PlatformControl::call(const std::string& method, const std::string& sub,
                                  const std::string& body) {
    CURL* curl = curl_easy_init();
    if (!curl) std::abort();
    std::string out;
    const std::string url = base_ + "/__control" + sub;
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
    // CURLOPT_POSTFIELDS would give a GET a request body, so only POST sets it. libcurl keeps the
    // pointer without copying the text, and body outlives the transfer below.
    if (method == "POST") {
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    }
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &out);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 20L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    const CURLcode rc = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    // An HTTP error status still counts as CURLE_OK here, so the status is checked as well; it
    // stays 0 when no response came.
    if (rc != CURLE_OK || status != 200) {
        std::fprintf(stderr, "test platform control %s %s failed: %s, status %ld\n", method.c_str(),
                     sub.c_str(), curl_easy_strerror(rc), status);
        std::abort();
    }
    return out;
}

void PlatformControl::reset() { (void)call("POST", "/reset", "{}"); }

void PlatformControl::route(const nlohmann::json& spec) {
    (void)call("POST", "/route", spec.dump());
}

void PlatformControl::answer(const std::string& path, int status, const std::string& body,
                             bool once) {
    route({{"method", "POST"},
           {"path", path},
           {"status", status},
           {"headers", {{"Content-Type", "application/json"}}},
           {"body", body},
           {"once", once}});
}

nlohmann::json PlatformControl::requests() {
    // With exceptions off, bad JSON gives a discarded value, which is not an array and so ends in
    // the abort.
    auto doc = nlohmann::json::parse(call("GET", "/requests", ""), nullptr, false);
    if (!doc.is_array()) std::abort();
    return doc;
}

nlohmann::json PlatformControl::requests_to(const std::string& path) {
    nlohmann::json out = nlohmann::json::array();
    for (const auto& r : requests()) {
        if (r.value("path", "") == path) out.push_back(r);
    }
    return out;
}

}  // namespace velun::signin::testing
