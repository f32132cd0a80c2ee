// The command bridge: the ipc scheme, its script-message fallback, the invoke key, the access
// check, and the hand-off to the framework's command sets or the application's handler.

#include <libsoup/soup.h>

#include <cstring>
#include <map>

#include "bridge_forwarder_script.h"
#include "detail.h"
#include "json_reader.h"
#include "main_thread.h"
#include "url/url.h"

namespace fw {

namespace detail {
namespace {

// WebKit objects must be released on the event-loop thread, whichever thread drops the last copy.
template <typename T>
std::shared_ptr<T> main_owned(T* p, void (*release)(T*)) {
    return std::shared_ptr<T>(p, [release](T* q) {
        if (on_main_thread()) {
            release(q);
        } else if (!post_to_main([release, q] { release(q); })) {
            // The loop is gone; the process is ending, so the object is left as it is.
        }
    });
}

void unref_object(GObject* o) { g_object_unref(o); }

constexpr const char* BRIDGE_WORLD = "shell-bridge";

// The argument object of a call; an empty body is no arguments. Text that is not JSON marks
// the request so that it is refused after the access check.
Json read_arguments(Request& r, std::string_view text) {
    if (text.empty()) return Json::object();
    if (auto v = read_json(text)) return std::move(*v);
    r.payload_error = "the arguments of command " + r.command + " are not valid JSON";
    return Json::object();
}

std::map<std::string, BuiltinCommand, std::less<>>& builtins() {
    static std::map<std::string, BuiltinCommand, std::less<>> m;
    return m;
}

bool key_matches(const char* given) {
    const std::string& key = runtime().invoke_key;
    if (!given || std::strlen(given) != key.size()) return false;
    unsigned char diff = 0;  // constant time: the key is a secret of this run
    for (size_t i = 0; i < key.size(); ++i) diff |= static_cast<unsigned char>(given[i] ^ key[i]);
    return diff == 0;
}

std::string percent_decode(std::string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() && g_ascii_isxdigit(s[i + 1]) &&
            g_ascii_isxdigit(s[i + 2])) {
            out += static_cast<char>(g_ascii_xdigit_value(s[i + 1]) * 16 +
                                     g_ascii_xdigit_value(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

std::vector<std::uint8_t> read_body(WebKitURISchemeRequest* req) {
    std::vector<std::uint8_t> body;
    GInputStream* in = webkit_uri_scheme_request_get_http_body(req);  // transfer full
    if (!in) return body;
    auto owned = take_ref(in);
    // Read straight into the vector, growing it geometrically: large bodies (download chunks)
    // then cost one copy.
    size_t used = 0;
    body.resize(1 << 16);
    for (;;) {
        if (used == body.size()) body.resize(body.size() * 2);
        gssize n =
            g_input_stream_read(in, body.data() + used, body.size() - used, nullptr, nullptr);
        if (n <= 0) break;
        used += static_cast<size_t>(n);
    }
    body.resize(used);
    return body;
}

void finish(WebKitURISchemeRequest* req, const std::string& origin, unsigned status,
            std::string body, const char* content_type) {
    auto* bytes = g_bytes_new(body.data(), body.size());
    auto stream = take_ref(g_memory_input_stream_new_from_bytes(bytes));
    g_bytes_unref(bytes);
    auto response =
        take_ref(webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(body.size())));
    webkit_uri_scheme_response_set_status(response.get(), status, nullptr);
    if (content_type) webkit_uri_scheme_response_set_content_type(response.get(), content_type);
    SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(h, "Access-Control-Allow-Origin",
                                origin.empty() ? "null" : origin.c_str());
    soup_message_headers_append(h, "Access-Control-Allow-Headers",
                                "Content-Type, Shell-Invoke-Key, Shell-Call-Id");
    soup_message_headers_append(h, "Access-Control-Allow-Methods", "POST, OPTIONS");
    soup_message_headers_append(h, "Access-Control-Max-Age", "86400");
    soup_message_headers_append(h, "Cache-Control", "no-store");
    soup_message_headers_append(h, "Vary", "Origin");
    webkit_uri_scheme_response_set_http_headers(response.get(), h);  // takes ownership
    webkit_uri_scheme_request_finish_with_response(req, response.get());
}

void on_ipc_request(WebKitURISchemeRequest* req, gpointer) noexcept {
    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(req);
    const char* method = webkit_uri_scheme_request_get_http_method(req);
    const char* origin_h = headers ? soup_message_headers_get_one(headers, "Origin") : nullptr;
    std::string origin = origin_h ? origin_h : "null";

    if (method && std::strcmp(method, "OPTIONS") == 0) {
        finish(req, origin, 204, {}, nullptr);
        return;
    }

    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(req);
    auto core = view ? core_of(view) : nullptr;
    const char* key = headers ? soup_message_headers_get_one(headers, "Shell-Invoke-Key") : nullptr;
    if (!key_matches(key)) {
        // Dropped unanswered: the caller's promise never settles. The request is held so that
        // WebKit does not fail it on our behalf; it goes with its window.
        if (core) core->parked.push_back(make_ref(G_OBJECT(req)));
        return;
    }
    if (!core) {
        finish(req, origin, 400,
               to_json_text(Json("the calling web view belongs to no window of this application")),
               "application/json");
        return;
    }

    const char* path = webkit_uri_scheme_request_get_path(req);
    std::string command = percent_decode(path && *path == '/' ? path + 1 : (path ? path : ""));
    const char* ctype = headers ? soup_message_headers_get_content_type(headers, nullptr) : nullptr;
    std::vector<std::uint8_t> body = read_body(req);

    Request r;
    r.command = std::move(command);
    if (ctype && std::strcmp(ctype, "application/octet-stream") == 0) {
        r.payload = std::move(body);
    } else {
        r.payload = read_arguments(
            r, std::string_view(reinterpret_cast<const char*>(body.data()), body.size()));
    }
    r.window = Window(core);
    r.origin = origin;
    auto held = main_owned(G_OBJECT(g_object_ref(req)), unref_object);
    r.responder = Responder(
        [held, origin](Answer a) {
            auto deliver = [held, origin, a = std::move(a)] {
                finish(WEBKIT_URI_SCHEME_REQUEST(held.get()), origin, a.ok ? 200 : 400,
                       to_json_text(a.value), "application/json");
            };
            if (on_main_thread())
                deliver();
            else
                (void)post_to_main(deliver);
        },
        r.command);
    dispatch(std::move(r));
}

void on_app_request(WebKitURISchemeRequest* req, gpointer) noexcept {
    const char* path = webkit_uri_scheme_request_get_path(req);
    std::string key = path && *path ? path : "/";
    const auto& pages = runtime().config.embedded_pages;
    auto it = pages.find(key);
    std::optional<std::vector<std::uint8_t>> page;
    if (it != pages.end()) page = brotli_decode(it->second);
    if (!page) {
        GError* err =
            g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no embedded page %s", key.c_str());
        webkit_uri_scheme_request_finish_error(req, err);
        g_error_free(err);
        return;
    }
    const char* mime = g_str_has_suffix(key.c_str(), ".html")  ? "text/html"
                       : g_str_has_suffix(key.c_str(), ".js")  ? "text/javascript"
                       : g_str_has_suffix(key.c_str(), ".css") ? "text/css"
                                                               : "application/octet-stream";
    auto* bytes = g_bytes_new(page->data(), page->size());
    auto stream = take_ref(g_memory_input_stream_new_from_bytes(bytes));
    g_bytes_unref(bytes);
    auto response =
        take_ref(webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(page->size())));
    webkit_uri_scheme_response_set_content_type(response.get(), mime);
    webkit_uri_scheme_request_finish_with_response(req, response.get());
}

std::string origin_of_view(WebKitWebView* view) {
    const char* uri = view ? webkit_web_view_get_uri(view) : nullptr;
    if (!uri) return "null";
    if (g_str_has_prefix(uri, "app://localhost/") || std::strcmp(uri, "app://localhost") == 0)
        return "app://localhost";
    auto u = url::parse(uri);
    return u ? u->origin() : "null";
}

gboolean on_script_message(WebKitUserContentManager*, JSCValue* value,
                           WebKitScriptMessageReply* reply, gpointer data) noexcept {
    auto core = static_cast<std::weak_ptr<WindowCore>*>(data)->lock();
    if (!core || !core->alive.load()) return TRUE;
    // The message is an object of strings: cmd, key, and either args (JSON text) or bytes (base64).
    auto field = [value](const char* name) -> std::optional<std::string> {
        if (!jsc_value_is_object(value)) return std::nullopt;
        auto v = take_ref(jsc_value_object_get_property(value, name));
        if (!v || !jsc_value_is_string(v.get())) return std::nullopt;
        GCharPtr text(jsc_value_to_string(v.get()));
        return std::string(text.get());
    };
    auto key = field("key");
    if (!key || !key_matches(key->c_str())) {
        core->parked_replies.push_back(webkit_script_message_reply_ref(reply));
        return TRUE;
    }
    Request r;
    r.command = field("cmd").value_or(std::string());
    if (auto b64 = field("bytes")) {
        gsize n = 0;
        guchar* raw = g_base64_decode(b64->c_str(), &n);
        r.payload = std::vector<std::uint8_t>(raw, raw + n);
        g_free(raw);
    } else {
        auto text = field("args");
        r.payload = text ? read_arguments(r, *text) : Json::object();
    }
    r.window = Window(core);
    r.origin = origin_of_view(core->view);
    auto shared_reply =
        main_owned(webkit_script_message_reply_ref(reply), webkit_script_message_reply_unref);
    auto shared_ctx =
        main_owned(G_OBJECT(g_object_ref(jsc_value_get_context(value))), unref_object);
    r.responder = Responder(
        [shared_reply, shared_ctx](Answer a) {
            auto deliver = [shared_reply, shared_ctx, a = std::move(a)] {
                Json out = {{"ok", a.ok}, {"value", a.value}};
                auto v = take_ref(
                    jsc_value_new_string(JSC_CONTEXT(shared_ctx.get()), to_json_text(out).c_str()));
                webkit_script_message_reply_return_value(shared_reply.get(), v.get());
            };
            if (on_main_thread())
                deliver();
            else
                (void)post_to_main(deliver);
        },
        r.command);
    dispatch(std::move(r));
    return TRUE;
}

}  // namespace

void register_builtin(std::string name, BuiltinCommand command) {
    builtins()[std::move(name)] = std::move(command);
}

const BuiltinCommand* find_builtin(std::string_view name) {
    auto& m = builtins();
    auto it = m.find(name);
    return it == m.end() ? nullptr : &it->second;
}

void dispatch(Request r) {
    auto& rt = runtime();
    if (auto refused = acl::check(rt.config.access, r.command, {r.window.label(), r.origin})) {
        r.responder.reject(*refused);
        return;
    }
    if (!r.payload_error.empty()) {
        r.responder.reject(r.payload_error);
        return;
    }
    if (const BuiltinCommand* b = find_builtin(r.command)) {
        run_guarded(r, [b](Request& q) { (*b)(std::move(q)); });
        return;
    }
    Responder responder = r.responder;
    std::string name = r.command;
    bool handled = false;
    run_guarded(r, [&](Request& q) {
        handled = true;  // a handler that throws took the call
        handled = rt.handler && rt.handler(std::move(q));
    });
    if (!handled) responder.reject("Command " + name + " not found");
}

void register_schemes(WebKitWebContext* context) {
    webkit_web_context_register_uri_scheme(context, "ipc", on_ipc_request, nullptr, nullptr);
    webkit_web_context_register_uri_scheme(context, "app", on_app_request, nullptr, nullptr);
    WebKitSecurityManager* sm = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(sm, "ipc");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(sm, "ipc");
    webkit_security_manager_register_uri_scheme_as_secure(sm, "app");
}

void attach_message_handler(WebKitUserContentManager* ucm,
                            const std::shared_ptr<WindowCore>& core) {
    // Only the bridge's own world sees the handler, and only the main frame runs a script there.
    webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "__shell_ipc",
                                                                           BRIDGE_WORLD);
    std::string forwarder(BRIDGE_FORWARDER_SCRIPT);
    WebKitUserScript* s = webkit_user_script_new_for_world(
        forwarder.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, BRIDGE_WORLD, nullptr, nullptr);
    webkit_user_content_manager_add_script(ucm, s);
    webkit_user_script_unref(s);
    g_signal_connect_data(
        ucm, "script-message-with-reply-received::__shell_ipc", G_CALLBACK(on_script_message),
        new std::weak_ptr<WindowCore>(core),
        [](gpointer p, GClosure*) noexcept { delete static_cast<std::weak_ptr<WindowCore>*>(p); },
        GConnectFlags(0));
}

}  // namespace detail
}  // namespace fw
