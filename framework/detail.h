#pragma once
// Internals shared by the framework's own translation units.

#include <webkit2/webkit2.h>

#include <atomic>
#include <deque>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "app.h"
#include "base/glib_ptr.h"
#include "json.h"
#include "window.h"

namespace fw::detail {

// A weak reference to a held scheme request: it never keeps the request (or its body) alive.
struct HeldRequest {
    GWeakRef ref;
    explicit HeldRequest(GObject* o) noexcept { g_weak_ref_init(&ref, o); }
    ~HeldRequest() { g_weak_ref_clear(&ref); }
    HeldRequest(const HeldRequest&) = delete;
    HeldRequest& operator=(const HeldRequest&) = delete;
};

inline constexpr size_t HELD_PER_VIEW = 8;
// Call ids are 64-bit numbers: 4096 of them, with their set and order, are under 200 KiB a view.
inline constexpr size_t SEEN_CALLS_KEPT = 4096;

// Access-check answers of one window, by what the check reads (acl::judgement_key), so a long
// address costs no more than a short one. Bounded by entries and by bytes (keys, answers and a
// node's keeping): a page trying many names clears it, it never grows. An entry larger than
// ACCESS_CACHE_ENTRY_BYTES (a command name of kilobytes) is judged afresh on every call instead.
inline constexpr size_t ACCESS_CACHE_ENTRIES = 256;
inline constexpr size_t ACCESS_CACHE_BYTES = 64u << 10;
inline constexpr size_t ACCESS_CACHE_ENTRY_BYTES = 2u << 10;
struct AccessCache {
    std::unordered_map<std::string, std::optional<std::string>> entries;
    size_t bytes = 0;
};
// The kept answer for key, or nullptr.
const std::optional<std::string>* cached_answer(const AccessCache& cache, const std::string& key);
void remember_answer(AccessCache& cache, std::string key, std::optional<std::string> answer);
// Windows open at once in the process, the main one included: far above the few a panel opens,
// and each one is a web view with its web process.
inline constexpr size_t MAX_WINDOWS = 16;
// Largest request body, well above the largest legitimate call (a 2 MiB download chunk,
// base64 inside JSON, is about 2.7 MiB).
inline constexpr size_t MAX_BODY = 16u << 20;

// Handler ids by event name that one document registered (the event set's and the app set's
// listeners each have one). What a page sends to listen stays until its document goes, so it is
// bounded: LISTENERS_PER_DOCUMENT handler ids and LISTENER_NAME_BYTES of event names in all, far
// above a page's few dozen listeners on short names. A listen past either bound is refused.
inline constexpr size_t LISTENERS_PER_DOCUMENT = 1024;
inline constexpr size_t LISTENER_NAME_BYTES = 64u << 10;
struct ListenerTable {
    std::map<std::string, std::set<std::uint64_t>, std::less<>> by_event;
    size_t handlers = 0;
    size_t name_bytes = 0;
};
[[nodiscard]] std::expected<void, std::string> add_listener(ListenerTable& table,
                                                            const std::string& event,
                                                            std::uint64_t id);
void remove_listener(ListenerTable& table, std::string_view event, std::uint64_t id);
void clear_listeners(ListenerTable& table);

struct WindowCore {
    std::string label;
    // Event-loop thread only; null once the window is destroyed.
    GtkWindow* window = nullptr;
    WebKitWebView* view = nullptr;
    std::atomic<bool> alive{true};
    std::vector<std::function<void(bool)>> focus_listeners;
    // Event name -> handler ids registered by the current document.
    ListenerTable event_handlers;
    // Requests that carried a wrong invoke key, never answered. Scheme requests are watched
    // through weak references only: WebKit keeps each until its document goes away, and we
    // keep neither it nor its body. At most HELD_PER_VIEW are left pending; the oldest beyond
    // that is ended as a failed load. Replies of the message path are held here (they carry no
    // body) under the same bound. Both go with the document.
    std::deque<std::unique_ptr<HeldRequest>> held;
    std::deque<base::Owner<WebKitScriptMessageReply, webkit_script_message_reply_unref>>
        held_replies;
    // Call ids that reached the shell on the scheme path in this document (the last
    // SEEN_CALLS_KEPT), so that a resend of one of them through the fallback never runs twice.
    std::unordered_set<std::uint64_t> scheme_calls;
    std::deque<std::uint64_t> scheme_call_order;
    // Access-check answers for this window (the tables are fixed for the run).
    AccessCache access_cache;
    // A close was asked of GTK and its delete event has not come yet. GTK 3 keeps one pending
    // close per window: a second one before the first has run loses track of it, and that one
    // then runs on the freed window after the first has destroyed it.
    bool close_pending = false;
    // Last size asked for, so centring right after a resize uses the new size.
    int pending_width = 0;
    int pending_height = 0;
    // The web view's inspector as the developer-tools toggle keeps it. WebKit has no inspector
    // web view to show until a show has gone to the page's process and back, and a close in that
    // time leaves the late answer to build another, so toggles only record what is wanted and
    // an open or close starts only once the last one has finished (its signal arrived).
    struct Devtools {
        enum class Phase { Closed, Opening, Open };
        Phase phase = Phase::Closed;
        bool wanted = false;
        bool watching = false;  // the inspector's signals are connected
        guint opening_guard = 0;
    } devtools;
};

struct Runtime {
    AppConfig config;
    CommandHandler handler;
    SetupFn setup;
    std::unique_ptr<AppHandle> handle;
    base::GRef<WebKitWebContext> context;
    base::GRef<WebKitWebsiteDataManager> data_manager;
    std::string invoke_key;
    std::string page_api_script;  // with the key filled in
    int exit_status = 0;
    GMainLoop* loop = nullptr;
};

Runtime& runtime();
bool runtime_ready() noexcept;

// The event loop's thread and whether the loop runs, for on_main_thread and post_to_main.
void mark_main_thread() noexcept;
void set_loop_running(bool running) noexcept;

// Window of a web view made by this framework, or nullptr.
std::shared_ptr<WindowCore> core_of(WebKitWebView* view);

// The inside of a window handle, for the framework's own sources only.
struct WindowAccess {
    static const std::shared_ptr<WindowCore>& core(const Window& w) noexcept { return w.core_; }
};
inline const std::shared_ptr<WindowCore>& core_of(const Window& w) noexcept {
    return WindowAccess::core(w);
}

// The bridge: hands a request that passed the access check to the framework's sets or the
// application's handler.
void dispatch(Request request);
// Forgets what the bridge kept for the web view's document (held requests, call ids); on a
// new main-frame document and when the window goes.
void forget_document(WindowCore& core);
// Delivers an event to the handlers of the window's current document.
void deliver_event(WindowCore& core, const std::string& event, const Json& payload,
                   const std::set<std::uint64_t>& ids);
// The same with the payload as JSON text, which reaches the page with its keys as written.
void deliver_event_text(WindowCore& core, const std::string& event, const std::string& payload_text,
                        const std::set<std::uint64_t>& ids);
// Refuses downloads that the main frame of a window on the application's own origins did not
// start, and puts the others into the user's download folder under a new, visible name.
void attach_download_policy(WebKitWebView* view, const std::shared_ptr<WindowCore>& core);
void register_download_policy(WebKitWebContext* context);
void register_schemes(WebKitWebContext* context);
void attach_message_handler(WebKitUserContentManager* ucm, const std::shared_ptr<WindowCore>& core);

// A command of the framework's standard sets, run on the event-loop thread.
using BuiltinCommand = std::function<void(Request)>;
void register_builtin(std::string name, BuiltinCommand command);
const BuiltinCommand* find_builtin(std::string_view name);
void register_standard_sets();

// Decodes a brotli stream; nullopt when it is not one.
std::optional<std::vector<std::uint8_t>> brotli_decode(const std::vector<std::uint8_t>& in);

std::string random_key_hex();

// A folder (with its missing parents) or an existing-or-empty file, readable by the user only.
[[nodiscard]] std::expected<void, std::string> make_private_folder(const std::string& dir);
[[nodiscard]] std::expected<void, std::string> make_private_file(const std::string& path);

}  // namespace fw::detail
