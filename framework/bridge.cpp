// The command bridge: the ipc scheme, its script-message fallback, the invoke key, the access
// check, and the hand-off to the framework's command sets or the application's handler.

#include <libsoup/soup.h>

#include <algorithm>
#include <cstring>
#include <expected>
#include <map>

#include "base/percent.h"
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
// the request so that it is refused after the access check. The text's buffer may become the
// largest string argument, so it is taken.
Json read_arguments(Request& r, std::string text) {
    if (text.empty()) return Json::object();
    if (auto v = read_json_in_place(std::move(text))) return std::move(*v);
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

std::string body_too_large(const std::string& command) {
    return "the body of command " + command + " is larger than the limit of " +
           std::to_string(MAX_BODY >> 20) + " MiB";
}

// Grows buf to size bytes and lets fill write [from, size); fill returns the bytes it wrote.
// The text buffer is not zero-filled first only to be overwritten.
template <typename Fill>
void grow_and_fill(std::string& buf, size_t size, Fill fill) {
    const size_t from = buf.size();
    buf.resize_and_overwrite(size,
                             [&](char* p, size_t n) { return from + fill(p + from, n - from); });
}

template <typename Fill>
void grow_and_fill(std::vector<std::uint8_t>& buf, size_t size, Fill fill) {
    const size_t from = buf.size();
    buf.resize(size);
    buf.resize(from + fill(reinterpret_cast<char*>(buf.data()) + from, size - from));
}

// Reads the body into one buffer, refusing it past MAX_BODY. WebKit gives no length, so the
// buffer grows as the stream runs; the stream is read straight into it. A JSON body is read
// into a string that the JSON reader can hand on to the largest argument.
template <typename Buffer>
std::expected<Buffer, std::string> read_body(WebKitURISchemeRequest* req,
                                             const std::string& command) {
    Buffer body;
    GInputStream* in = webkit_uri_scheme_request_get_http_body(req);  // transfer full
    if (!in) return body;
    auto owned = base::take_ref(in);
    bool ended = false;
    // Steps of eight: a 2 MiB argument costs one copy of 576 KiB on the way.
    for (size_t want = 1 << 16; !ended; want = std::min(want * 8, MAX_BODY + 1)) {
        if (body.size() > MAX_BODY) return std::unexpected(body_too_large(command));
        grow_and_fill(body, want, [&](char* at, size_t room) {
            size_t got = 0;
            while (got < room) {
                gssize n = g_input_stream_read(in, at + got, room - got, nullptr, nullptr);
                if (n <= 0) {
                    ended = true;
                    break;
                }
                got += static_cast<size_t>(n);
            }
            return got;
        });
    }
    if (body.size() > MAX_BODY) return std::unexpected(body_too_large(command));
    return body;
}

void finish(WebKitURISchemeRequest* req, const std::string& origin, unsigned status,
            std::string body, const char* content_type) {
    // The stream owns the text: no copy of the answer on its way out.
    auto* text = new std::string(std::move(body));
    const base::GBytesPtr bytes(g_bytes_new_with_free_func(
        text->data(), text->size(),
        [](gpointer p) noexcept { delete static_cast<std::string*>(p); }, text));
    gsize size = g_bytes_get_size(bytes.get());
    auto stream = base::take_ref(g_memory_input_stream_new_from_bytes(bytes.get()));
    auto response =
        base::take_ref(webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(size)));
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

// Leaves a request without the key unanswered. WebKit keeps it (and its body) until its
// document goes away; we only watch it, and end the oldest beyond the bound as a failed load.
void hold(WindowCore* core, WebKitURISchemeRequest* req) {
    if (!core) return;  // no window to bound it by: WebKit keeps it until its page goes
    auto& held = core->held;
    std::erase_if(held, [](const std::unique_ptr<HeldRequest>& h) {
        GObject* o = static_cast<GObject*>(g_weak_ref_get(&h->ref));
        if (!o) return true;
        g_object_unref(o);
        return false;
    });
    while (held.size() >= HELD_PER_VIEW) {
        auto oldest = std::move(held.front());
        held.pop_front();
        if (auto* o = static_cast<GObject*>(g_weak_ref_get(&oldest->ref))) {
            const std::unique_ptr<GError, base::GErrorDeleter> err(
                g_error_new_literal(G_IO_ERROR, G_IO_ERROR_CANCELLED, "load cancelled"));
            webkit_uri_scheme_request_finish_error(WEBKIT_URI_SCHEME_REQUEST(o), err.get());
            g_object_unref(o);
        }
    }
    held.push_back(std::make_unique<HeldRequest>(G_OBJECT(req)));
}

void hold_reply(WindowCore& core, WebKitScriptMessageReply* reply) {
    while (core.held_replies.size() >= HELD_PER_VIEW) core.held_replies.pop_front();
    core.held_replies.emplace_back(webkit_script_message_reply_ref(reply));
}

// Remembers that a call reached the shell on the scheme path.
void note_scheme_call(WindowCore& core, std::uint64_t id) {
    if (!id || !core.scheme_calls.insert(id).second) return;
    core.scheme_call_order.push_back(id);
    if (core.scheme_call_order.size() > SEEN_CALLS_KEPT) {
        core.scheme_calls.erase(core.scheme_call_order.front());
        core.scheme_call_order.pop_front();
    }
}

std::uint64_t call_id_of(const char* text) {
    if (!text || !*text) return 0;
    guint64 v = 0;
    if (!g_ascii_string_to_unsigned(text, 10, 1, G_MAXUINT64, &v, nullptr)) return 0;
    return v;
}

// The access check for this window, by the calling document's origin and address as the call
// carried them when it arrived. The cache keys on what the check reads of them, never the whole
// address: a page that sets a long address (history.replaceState) keeps nothing of it here.
std::optional<std::string> access_refusal(WindowCore& core, const std::string& command,
                                          const std::string& origin, const std::string& address) {
    const acl::AddressFacts facts = acl::read_address(address);
    std::string key = acl::judgement_key(command, core.label, origin, facts);
    if (const auto* kept = cached_answer(core.access_cache, key)) return *kept;
    auto refusal = acl::check(runtime().config.access, command, core.label, origin, facts);
    remember_answer(core.access_cache, std::move(key), refusal);
    return refusal;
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
        hold(core.get(), req);
        return;
    }
    if (!core) {
        finish(req, origin, 400,
               to_json_text(Json("the calling web view belongs to no window of this application")),
               "application/json");
        return;
    }

    const char* path = webkit_uri_scheme_request_get_path(req);
    std::string command =
        base::percent_decode(path && *path == '/' ? path + 1 : (path ? path : ""));
    // The call counts as received from here on, whatever its answer: a resend never runs it.
    note_scheme_call(
        *core,
        call_id_of(headers ? soup_message_headers_get_one(headers, "Shell-Call-Id") : nullptr));
    // The only calling document that holds the key is the main frame's, so the view's address
    // now, while the call arrives, is the calling document's.
    const char* uri = webkit_web_view_get_uri(view);
    std::string address = uri ? uri : "";
    // Judged before a byte of the body is read.
    if (const auto refused = access_refusal(*core, command, origin, address)) {
        finish(req, origin, 400, to_json_text(Json(*refused)), "application/json");
        return;
    }
    const char* ctype = headers ? soup_message_headers_get_content_type(headers, nullptr) : nullptr;
    const bool bytes = ctype && std::strcmp(ctype, "application/octet-stream") == 0;

    auto refuse = [&](const std::string& text) {
        finish(req, origin, 400, to_json_text(Json(text)), "application/json");
    };

    Request r;
    r.command = std::move(command);
    if (bytes) {
        auto body = read_body<std::vector<std::uint8_t>>(req, r.command);
        if (!body) return refuse(body.error());
        r.payload = std::move(*body);
    } else {
        auto body = read_body<std::string>(req, r.command);
        if (!body) return refuse(body.error());
        r.payload = read_arguments(r, std::move(*body));
    }
    r.window = Window(core);
    r.origin = origin;
    r.address = std::move(address);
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
                (void)post_to_main(std::move(deliver));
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
        const std::unique_ptr<GError, base::GErrorDeleter> err(
            g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no embedded page %s", key.c_str()));
        webkit_uri_scheme_request_finish_error(req, err.get());
        return;
    }
    const char* mime = g_str_has_suffix(key.c_str(), ".html")  ? "text/html"
                       : g_str_has_suffix(key.c_str(), ".js")  ? "text/javascript"
                       : g_str_has_suffix(key.c_str(), ".css") ? "text/css"
                                                               : "application/octet-stream";
    const base::GBytesPtr bytes(g_bytes_new(page->data(), page->size()));
    auto stream = base::take_ref(g_memory_input_stream_new_from_bytes(bytes.get()));
    auto response = base::take_ref(
        webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(page->size())));
    webkit_uri_scheme_response_set_content_type(response.get(), mime);
    webkit_uri_scheme_request_finish_with_response(req, response.get());
}

// One string member of a message, byte for byte (an embedded NUL included).
std::optional<std::string> string_field(JSCValue* message, const char* name) {
    if (!jsc_value_is_object(message)) return std::nullopt;
    auto v = base::take_ref(jsc_value_object_get_property(message, name));
    if (!v || !jsc_value_is_string(v.get())) return std::nullopt;
    const base::GBytesPtr bytes(jsc_value_to_string_as_bytes(v.get()));
    if (!bytes) return std::string();
    gsize n = 0;
    const char* data = static_cast<const char*>(g_bytes_get_data(bytes.get(), &n));
    return std::string(data ? data : "", n);
}

void reply_with(WebKitScriptMessageReply* reply, JSCContext* ctx, const Json& out) {
    std::string text = to_json_text(out);  // JSON escapes every control byte: no NUL inside
    auto v = base::take_ref(jsc_value_new_string(ctx, text.c_str()));
    webkit_script_message_reply_return_value(reply, v.get());
}

gboolean on_script_message(WebKitUserContentManager*, JSCValue* value,
                           WebKitScriptMessageReply* reply, gpointer data) noexcept {
    auto core = static_cast<std::weak_ptr<WindowCore>*>(data)->lock();
    if (!core || !core->alive.load()) return TRUE;
    // The forwarder's message: strings cmd, key, origin and url (the calling document's own
    // origin and address, read in the bridge's world where the page cannot change them), call
    // (the page API's call id),
    // resend ("1" when the scheme path failed after sending), and either args (JSON text) or
    // bytes (base64).
    auto key = string_field(value, "key");
    if (!key || key->find('\0') != std::string::npos || !key_matches(key->c_str())) {
        hold_reply(*core, reply);
        return TRUE;
    }
    JSCContext* ctx = jsc_value_get_context(value);
    std::string command = string_field(value, "cmd").value_or(std::string());
    std::string origin = string_field(value, "origin").value_or("null");
    if (origin.empty()) origin = "null";
    std::string address = string_field(value, "url").value_or(std::string());
    if (string_field(value, "resend").value_or("") == "1") {
        auto id = call_id_of(string_field(value, "call").value_or("").c_str());
        if (id && core->scheme_calls.contains(id)) {
            reply_with(
                reply, ctx,
                {{"ok", false},
                 {"received", true},
                 {"value",
                  "call " + std::to_string(id) + " of command " + command +
                      " reached the shell before its transport failed; it is not run again"}});
            return TRUE;
        }
    }
    if (const auto refused = access_refusal(*core, command, origin, address)) {
        reply_with(reply, ctx, {{"ok", false}, {"value", *refused}});
        return TRUE;
    }
    Request r;
    r.command = std::move(command);
    if (auto b64 = string_field(value, "bytes")) {
        if (b64->size() / 4 * 3 > MAX_BODY) {
            reply_with(reply, ctx, {{"ok", false}, {"value", body_too_large(r.command)}});
            return TRUE;
        }
        gsize n = 0;
        const std::unique_ptr<guchar, base::GFreeDeleter> raw(g_base64_decode(b64->c_str(), &n));
        r.payload = std::vector<std::uint8_t>(raw.get(), raw.get() + n);
    } else {
        auto text = string_field(value, "args");
        if (text && text->size() > MAX_BODY) {
            reply_with(reply, ctx, {{"ok", false}, {"value", body_too_large(r.command)}});
            return TRUE;
        }
        r.payload = text ? read_arguments(r, std::move(*text)) : Json::object();
    }
    r.window = Window(core);
    r.origin = std::move(origin);
    r.address = std::move(address);
    auto shared_reply =
        main_owned(webkit_script_message_reply_ref(reply), webkit_script_message_reply_unref);
    auto shared_ctx = main_owned(G_OBJECT(g_object_ref(ctx)), unref_object);
    r.responder = Responder(
        [shared_reply, shared_ctx](Answer a) {
            auto deliver = [shared_reply, shared_ctx, a = std::move(a)] {
                reply_with(shared_reply.get(), JSC_CONTEXT(shared_ctx.get()),
                           {{"ok", a.ok}, {"value", a.value}});
            };
            if (on_main_thread())
                deliver();
            else
                (void)post_to_main(std::move(deliver));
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

const std::optional<std::string>* cached_answer(const AccessCache& cache, const std::string& key) {
    auto it = cache.entries.find(key);
    return it == cache.entries.end() ? nullptr : &it->second;
}

void remember_answer(AccessCache& cache, std::string key, std::optional<std::string> answer) {
    // A node of the map keeps about this much besides its texts.
    constexpr size_t NODE_BYTES = 96;
    const size_t size = key.size() + (answer ? answer->size() : 0) + NODE_BYTES;
    if (size > ACCESS_CACHE_ENTRY_BYTES) return;
    if (cache.entries.size() >= ACCESS_CACHE_ENTRIES || cache.bytes + size > ACCESS_CACHE_BYTES) {
        cache.entries.clear();
        cache.bytes = 0;
    }
    if (cache.entries.emplace(std::move(key), std::move(answer)).second) cache.bytes += size;
}

void forget_document(WindowCore& core) {
    core.held.clear();  // weak references only: WebKit ends the requests of a gone document
    core.held_replies.clear();
    core.scheme_calls.clear();
    core.scheme_call_order.clear();
}

void dispatch(Request r) {
    auto& rt = runtime();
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
