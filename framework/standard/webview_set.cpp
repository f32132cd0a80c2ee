// The `webview` set: where each window's web view sits, and the developer tools.

#include <gtk/gtk.h>

#include <memory>

#include "main_thread.h"
#include "sets.h"

namespace fw {
namespace detail {
namespace {

using Devtools = WindowCore::Devtools;
using WeakCore = std::weak_ptr<WindowCore>;

// An inspector that has not opened by then is taken as closed, so that a show WebKit never
// carries out (the page's process gone) cannot leave the toggle waiting for ever.
constexpr guint OPENING_GUARD_SECONDS = 20;

void drop_weak(gpointer p, GClosure*) noexcept { delete static_cast<WeakCore*>(p); }

void stop_guard(Devtools& d) {
    if (d.opening_guard) g_source_remove(d.opening_guard);
    d.opening_guard = 0;
}

// Brings the inspector towards what the toggles want, one open or close at a time.
void settle(const std::shared_ptr<WindowCore>& core) {
    WindowCore& c = *core;
    Devtools& d = c.devtools;
    if (!c.view || d.phase == Devtools::Phase::Opening) return;
    WebKitWebInspector* inspector = webkit_web_view_get_inspector(c.view);
    if (d.wanted && d.phase == Devtools::Phase::Closed) {
        webkit_settings_set_enable_developer_extras(webkit_web_view_get_settings(c.view), TRUE);
        d.phase = Devtools::Phase::Opening;
        d.opening_guard = g_timeout_add_seconds_full(
            G_PRIORITY_DEFAULT, OPENING_GUARD_SECONDS,
            [](gpointer data) noexcept -> gboolean {
                if (auto core = static_cast<WeakCore*>(data)->lock()) {
                    core->devtools.opening_guard = 0;
                    if (core->devtools.phase == Devtools::Phase::Opening) {
                        core->devtools.phase = Devtools::Phase::Closed;
                        core->devtools.wanted = false;
                    }
                }
                return G_SOURCE_REMOVE;
            },
            new WeakCore(core),
            [](gpointer data) noexcept { delete static_cast<WeakCore*>(data); });
        webkit_web_inspector_show(inspector);
    } else if (!d.wanted && d.phase == Devtools::Phase::Open) {
        // Closing destroys the inspector's web view, which gives back its web process; the
        // "closed" signal comes before this returns.
        webkit_web_inspector_close(inspector);
        d.phase = Devtools::Phase::Closed;
    }
}

// "attach" and "open-window": the inspector is shown, in the window or in one of its own.
gboolean on_opened(WebKitWebInspector*, gpointer data) noexcept {
    auto core = static_cast<WeakCore*>(data)->lock();
    if (!core) return FALSE;
    Devtools& d = core->devtools;
    if (d.phase == Devtools::Phase::Closed) d.wanted = true;  // opened from the context menu
    d.phase = Devtools::Phase::Open;
    stop_guard(d);
    // A close asked for meanwhile waits until WebKit has finished opening.
    (void)post_to_main([weak = WeakCore(core)] {
        if (auto c = weak.lock()) settle(c);
    });
    return FALSE;  // WebKit goes on and shows it
}

// By the toggle, by the inspector's own close button, or because the page's process went.
void on_closed(WebKitWebInspector*, gpointer data) noexcept {
    auto core = static_cast<WeakCore*>(data)->lock();
    if (!core) return;
    Devtools& d = core->devtools;
    d.phase = Devtools::Phase::Closed;
    d.wanted = false;
    stop_guard(d);
}

void watch(const std::shared_ptr<WindowCore>& core) {
    if (core->devtools.watching) return;
    core->devtools.watching = true;
    WebKitWebInspector* inspector = webkit_web_view_get_inspector(core->view);
    for (const char* signal : {"attach", "open-window"})
        g_signal_connect_data(inspector, signal, G_CALLBACK(on_opened), new WeakCore(core),
                              drop_weak, GConnectFlags(0));
    g_signal_connect_data(inspector, "closed", G_CALLBACK(on_closed), new WeakCore(core), drop_weak,
                          GConnectFlags(0));
}

}  // namespace

// Every window holds exactly one web view with the window's label, so the web views are the
// windows' labels. Positions are inside the window, in logical pixels.
void register_webview_set() {
    standard::add_command("webview", "list", [](Request r) {
        Json labels = Json::array();
        for (const auto& w : all_windows()) {
            if (w.alive()) labels.push_back(w.label());
        }
        r.responder.resolve(std::move(labels));
    });
    standard::add_command("webview", "position", [](Request r) {
        auto w = standard::target_window(r);
        if (!w) return r.responder.reject(w.error());
        int x = 0, y = 0;
        if (!gtk_widget_translate_coordinates(GTK_WIDGET(w->web_view()),
                                              GTK_WIDGET(w->gtk_window()), 0, 0, &x, &y))
            return r.responder.reject("the web view is not shown");
        r.responder.resolve(standard::position_json(x, y));
    });
    standard::add_command("webview", "size", [](Request r) {
        auto w = standard::target_window(r);
        if (!w) return r.responder.reject(w.error());
        GtkWidget* view = GTK_WIDGET(w->web_view());
        r.responder.resolve(standard::size_json(gtk_widget_get_allocated_width(view),
                                                gtk_widget_get_allocated_height(view)));
    });
    // Opens the web inspector of the calling web view, or closes it when it is open. Like the
    // maximize toggle, it changes only the caller's own window. A toggle that comes while an
    // open is under way is answered at once and carried out once that open has finished.
    standard::add_command("webview", "toggle_devtools", [](Request r) {
        const auto& core = core_of(r.window);
        if (!r.window.alive() || !core || !core->view)
            return r.responder.reject("window is closed");
        watch(core);
        core->devtools.wanted = !core->devtools.wanted;
        settle(core);
        r.responder.resolve(nullptr);
    });
}

}  // namespace detail
}  // namespace fw
