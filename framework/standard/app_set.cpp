// The `app` set: who the application is, and listeners for application-level events.

#include <map>
#include <set>

#include "args.h"
#include "main_thread.h"
#include "sets.h"
#include "standard/standard.h"

namespace fw {
namespace {

using detail::WindowCore;

// Handler ids per event name, per window, bounded as the event set's. Event-loop thread only.
using Listeners = detail::ListenerTable;
// Ordering by owner keeps a key findable after its window is gone, so expired entries can still be
// erased, and the weak pointer keeps no window alive.
std::map<std::weak_ptr<WindowCore>, Listeners, std::owner_less<>>& listeners() {
    static std::map<std::weak_ptr<WindowCore>, Listeners, std::owner_less<>> m;
    return m;
}

// Marks a view whose load handler is already connected; without it each call to listeners_of would
// connect another one.
constexpr const char* HOOKED_KEY = "fw-app-listeners-hooked";

void forget_window(const std::shared_ptr<WindowCore>& core) { listeners().erase(core); }

// A new document starts with none of the old one's listeners: its handler ids mean nothing there.
void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) noexcept {
    // Commit is the point where the new document replaces the old. Clearing at the start of a load
    // would silence a page that stays when the load fails; clearing at the finish would drop
    // listeners the new page added while loading.
    if (event != WEBKIT_LOAD_COMMITTED) return;
    if (auto core = detail::core_of(view)) forget_window(core);
}

// Finds or creates the calling window's table, after pruning windows that are gone. Handler ids
// are kept per window, so id 7 in two windows names two separate listeners. The reference holds
// until the window's entry is erased, which a newly committed document does, so use it at once.
Listeners& listeners_of(const std::shared_ptr<WindowCore>& core) {
    auto& all = listeners();
    std::erase_if(all, [](const auto& entry) { return entry.first.expired(); });
    if (core->view && !g_object_get_data(G_OBJECT(core->view), HOOKED_KEY)) {
        g_object_set_data(G_OBJECT(core->view), HOOKED_KEY, GINT_TO_POINTER(1));
        g_signal_connect(core->view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
    }
    return all[core];
}

std::expected<std::string, std::string> event_argument(const Request& r) {
    auto name = args::required_string(r, "event");
    if (!name) return name;
    if (name->empty()) return std::unexpected(std::string("event name must not be empty"));
    return name;
}

void deliver(WindowCore& core, const std::string& event, const Json& payload,
             const std::set<std::uint64_t>& ids) {
    detail::deliver_event(core, event, payload, ids);
}

// The config is read when the command runs, not at registration. The capture is a plain function
// pointer, so a lambda passed here can't capture anything.
void add_config_query(std::string_view command, Json (*value)(const AppConfig&)) {
    standard::add_command("app", command, [value](Request r) {
        r.responder.resolve(value(detail::runtime().config));
    });
}

}  // namespace

void emit_app_event(std::string event, Json payload) {
    // The closure owns the event and payload, because on another thread it runs after this
    // function has returned.
    auto run = [event = std::move(event), payload = std::move(payload)] {
        for (auto& [weak, by_event] : listeners()) {
            auto core = weak.lock();
            // The lock holds the core during delivery. A core can outlive its closed window while
            // something else refers to it, hence the separate check of alive.
            if (!core || !core->alive.load()) continue;
            if (auto it = by_event.by_event.find(event); it != by_event.by_event.end())
                deliver(*core, event, payload, it->second);
        }
    };
    if (on_main_thread())
        run();
    else
        (void)post_to_main(std::move(run));
}

namespace detail {

void register_app_set() {
    add_config_query("version", [](const AppConfig& c) { return Json(c.version); });
    add_config_query("name", [](const AppConfig& c) { return Json(c.product_name); });
    add_config_query("identifier", [](const AppConfig& c) { return Json(c.identifier); });
    // An empty kind reaches the page as null rather than as an empty string.
    add_config_query("package_kind", [](const AppConfig& c) {
        return c.package_kind.empty() ? Json(nullptr) : Json(c.package_kind);
    });
    add_config_query("framework_version",
                     [](const AppConfig&) { return Json(std::string(FRAMEWORK_VERSION)); });
    // Every window of a desktop session is a window of its own.
    add_config_query("supports_multiple_windows", [](const AppConfig&) { return Json(true); });

    standard::add_command("app", "add_listener", [](Request r) {
        auto event = event_argument(r);
        if (!event) return r.responder.reject(event.error());
        auto id = args::required_u64(r, "handler");
        if (!id) return r.responder.reject(id.error());
        // Checked before the core is looked up, so a closed window gets no table and no load
        // handler.
        if (!r.window.alive()) return r.responder.reject("window is closed");
        if (auto added = detail::add_listener(listeners_of(detail::core_of(r.window)), *event, *id);
            !added)
            return r.responder.reject(added.error());
        r.responder.resolve(*id);
    });
    standard::add_command("app", "remove_listener", [](Request r) {
        auto event = event_argument(r);
        if (!event) return r.responder.reject(event.error());
        auto id = args::required_u64(r, "handler");
        if (!id) return r.responder.reject(id.error());
        // Removing from a closed window still resolves: the page wanted the listener gone.
        if (r.window.alive())
            detail::remove_listener(listeners_of(detail::core_of(r.window)), *event, *id);
        r.responder.resolve(nullptr);
    });
}

}  // namespace detail
}  // namespace fw
