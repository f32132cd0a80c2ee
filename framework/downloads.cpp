// Downloads that WebKit itself starts (a response it cannot show, an attachment). Only the main
// frame of a window on the application's own origins may start one; it goes into the user's
// download folder under a visible name that no existing file has. Every other one is refused.

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "base/utf8.h"
#include "detail.h"
#include "url/url.h"

namespace fw::detail {
namespace {

// The application's own origins: its local content, and the remote origins the access tables
// grant commands to.
bool own_origin(std::string_view address) {
    if (address.starts_with("app://localhost/") || address == "app://localhost") return true;
    auto u = url::parse(address);
    if (!u || u->origin() == "null") return false;
    for (const auto& [command, grants] : runtime().config.access.allowed) {
        for (const auto& g : grants) {
            if (g.context.kind == acl::GrantContext::Kind::Remote &&
                url::matches(g.context.pattern, *u))
                return true;
        }
    }
    return false;
}

// WebKit would download a response it cannot show, or one sent as an attachment.
bool would_download(WebKitResponsePolicyDecision* d) {
    if (!webkit_response_policy_decision_is_mime_type_supported(d)) return true;
    WebKitURIResponse* resp = webkit_response_policy_decision_get_response(d);
    SoupMessageHeaders* h = resp ? webkit_uri_response_get_http_headers(resp) : nullptr;
    if (!h) return false;
    char* disposition = nullptr;
    const bool found = soup_message_headers_get_content_disposition(h, &disposition, nullptr);
    const base::GCharPtr owned(disposition);
    return found && owned && g_ascii_strcasecmp(owned.get(), "attachment") == 0;
}

constexpr const char* APPROVED_KEY = "fw-download-approved";

gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) noexcept {
    if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    auto* d = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    if (!would_download(d)) return FALSE;
    WebKitURIRequest* req = webkit_response_policy_decision_get_request(d);
    const char* target = req ? webkit_uri_request_get_uri(req) : nullptr;
    // The document the window shows now (during a navigation the view's address may already be
    // the new one; then it is the download's own address, judged below as well).
    const char* shown = webkit_web_view_get_uri(view);
    bool allowed = webkit_response_policy_decision_is_main_frame_main_resource(d) && target &&
                   own_origin(target) && (!shown || own_origin(shown));
    if (!allowed) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    // Marks the one download that download-started may let through for this view.
    g_object_set_data_full(G_OBJECT(view), APPROVED_KEY, g_strdup(target), g_free);
    webkit_policy_decision_download(decision);
    return TRUE;
}

// A file name of the suggestion's last path part: no folder, no leading dots (never a hidden
// file), no control characters; "download" when nothing is left.
std::string visible_name(const char* suggested) {
    std::string name = suggested ? suggested : "";
    if (auto slash = name.find_last_of('/'); slash != std::string::npos) name.erase(0, slash + 1);
    std::string clean;
    for (unsigned char c : name) {
        if (c < 0x20 || c == 0x7f) continue;
        clean += static_cast<char>(c);
    }
    size_t lead = clean.find_first_not_of(". ");
    clean = lead == std::string::npos ? std::string() : clean.substr(lead);
    while (!clean.empty() && (clean.back() == ' ' || clean.back() == '.')) clean.pop_back();
    if (clean.empty()) clean = "download";
    if (clean.size() > 200) clean.resize(200);
    return base::utf8::make_valid(clean);
}

// The user's download folder: XDG's, else ~/Downloads; never the home folder itself.
std::string download_folder() {
    const char* home = g_get_home_dir();
    std::string home_dir = home ? home : "/tmp";
    const char* xdg = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    std::string dir = xdg && *xdg == '/' ? xdg : "";
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    std::string h = home_dir;
    while (h.size() > 1 && h.back() == '/') h.pop_back();
    if (dir.empty() || dir == h || dir == "/") dir = h + "/Downloads";
    return dir;
}

// "name", "name (1).ext", "name (2).ext", ... : the first that does not exist.
std::string free_path(const std::string& dir, const std::string& name) {
    std::string stem = name, ext;
    if (auto dot = name.find_last_of('.'); dot != std::string::npos && dot > 0) {
        stem = name.substr(0, dot);
        ext = name.substr(dot);
    }
    for (int i = 0; i < 10000; ++i) {
        std::string candidate =
            dir + "/" + (i == 0 ? name : stem + " (" + std::to_string(i) + ")" + ext);
        struct stat st;
        if (lstat(candidate.c_str(), &st) != 0 && errno == ENOENT) return candidate;
    }
    return {};
}

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer) noexcept {
    std::string dir = download_folder();
    if (g_mkdir_with_parents(dir.c_str(), 0700) != 0) {
        webkit_download_cancel(download);
        return TRUE;
    }
    std::string path = free_path(dir, visible_name(suggested));
    if (path.empty()) {
        webkit_download_cancel(download);
        return TRUE;
    }
    // A file that appears at that name meanwhile is never replaced: the download fails instead.
    webkit_download_set_allow_overwrite(download, FALSE);
    webkit_download_set_destination(download, path.c_str());
    return TRUE;
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) noexcept {
    WebKitWebView* view = webkit_download_get_web_view(download);
    WebKitURIRequest* req = webkit_download_get_request(download);
    const char* uri = req ? webkit_uri_request_get_uri(req) : nullptr;
    const char* approved =
        view ? static_cast<const char*>(g_object_get_data(G_OBJECT(view), APPROVED_KEY)) : nullptr;
    bool ok = view && core_of(view) && approved && uri && std::strcmp(approved, uri) == 0;
    if (view) g_object_set_data(G_OBJECT(view), APPROVED_KEY, nullptr);
    if (!ok) {
        webkit_download_cancel(download);
        return;
    }
    g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
}

}  // namespace

void attach_download_policy(WebKitWebView* view, const std::shared_ptr<WindowCore>&) {
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
}

void register_download_policy(WebKitWebContext* context) {
    g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), nullptr);
}

}  // namespace fw::detail
