/*
 * Builds GTK windows that each hold one WebKit view, and keeps a list of the open ones. A shared
 * WindowCore ties the parts together: the list holds it from the end of build_on_main until the
 * destroy signal, signal handlers reach it through weak references, and Window handles wrap it.
 * Creating a window and reading its address go through call_on_main and bring back an answer. The
 * operations that return a Result go through run_op, which acts at once on the main thread and
 * posts from any other. Destroying the last window quits the main loop.
 */
#include "window.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <mutex>

#include "base/utf8.h"
#include "detail.h"
#include "main_thread.h"

namespace fw {
namespace detail {
namespace {

// Guards g_windows, since lookups may come from other threads while the main thread adds and
// removes entries. No GTK call is made while it is held.
std::mutex g_windows_mu;
// These strong references keep a core alive even when the application holds no Window handle to
// it. on_destroy takes the entry out.
std::vector<std::shared_ptr<WindowCore>> g_windows;

constexpr const char* CORE_KEY = "fw-window-core";

// Heap-held weak reference given to GTK signals; freed by the connection's destroy notify.
using WeakCore = std::weak_ptr<WindowCore>;
// The unused second parameter is there to match GClosureNotify. Each connection owns its own
// WeakCore, so one call frees exactly one.
void drop_weak(gpointer p, GClosure*) noexcept { delete static_cast<WeakCore*>(p); }

// The data is weak so that a widget's signal connection does not keep the core alive. G_CALLBACK
// casts away the callback's type, so its parameters must match the signal's by hand, with the data
// pointer last.
template <typename Fn>
gulong connect(gpointer instance, const char* signal, Fn callback,
               const std::shared_ptr<WindowCore>& core) {
    return g_signal_connect_data(instance, signal, G_CALLBACK(callback), new WeakCore(core),
                                 drop_weak, GConnectFlags(0));
}

void on_destroy(GtkWidget*, gpointer data) noexcept {
    auto core = static_cast<WeakCore*>(data)->lock();
    if (!core) return;
    // Cleared first, so that operations still queued by run_op find the window closed and do
    // nothing.
    core->alive.store(false);
    core->window = nullptr;
    core->view = nullptr;
    clear_listeners(core->event_handlers);
    forget_document(*core);
    bool last = false;
    {
        std::lock_guard lock(g_windows_mu);
        // The local strong reference keeps the core valid after the list lets go of its own.
        std::erase(g_windows, core);
        last = g_windows.empty();
    }
    if (last && runtime().loop) g_main_loop_quit(runtime().loop);
}

// The window's delete event, from a close of ours or from the window manager: GTK has no close
// of its own pending any more, so a new one may be asked for (the window stays when it is kept).
gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) noexcept {
    if (auto core = static_cast<WeakCore*>(data)->lock()) core->close_pending = false;
    // FALSE lets GTK go on to its default handling, which destroys the window and so leads to
    // on_destroy.
    return FALSE;
}

gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer data) noexcept {
    if (auto core = static_cast<WeakCore*>(data)->lock()) {
        // On the main thread on_focus_change appends at once, which could reallocate the vector
        // under a running loop. A listener added that way first hears the next change.
        auto listeners = core->focus_listeners;  // a listener may add another
        for (auto& l : listeners) l(true);
    }
    return FALSE;
}

gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer data) noexcept {
    if (auto core = static_cast<WeakCore*>(data)->lock()) {
        auto listeners = core->focus_listeners;
        for (auto& l : listeners) l(false);
    }
    return FALSE;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) noexcept {
    // A new document starts with no listeners of its own.
    if (event != WEBKIT_LOAD_COMMITTED) return;
    // Commit is the point where the new document replaces the old one, so a load that fails
    // earlier leaves the current page's listeners in place. Focus listeners belong to the window
    // and stay.
    if (auto core = static_cast<WeakCore*>(data)->lock()) {
        clear_listeners(core->event_handlers);
        forget_document(*core);
    }
}

// Must run on the main thread. The label check and the later insertion take the lock separately,
// which holds together because windows are added only here, on that one thread. Both refusals come
// before any widget exists, so there is nothing to undo.
std::expected<Window, std::string> build_on_main(WindowOptions o) {
    {
        std::lock_guard lock(g_windows_mu);
        for (auto& w : g_windows) {
            if (w->label == o.label)
                return std::unexpected("a window with the label `" + o.label + "` already exists");
        }
        // Each window is a web view of its own (tens of MiB); a page opening windows under new
        // labels in a loop stops here.
        if (g_windows.size() >= MAX_WINDOWS)
            return std::unexpected("at most " + std::to_string(MAX_WINDOWS) +
                                   " windows can be open at once");
    }
    auto& rt = runtime();
    auto core = std::make_shared<WindowCore>();
    core->label = o.label;

    auto ucm = base::take_ref(webkit_user_content_manager_new());
    auto add_script = [&](const std::string& source) {
        // Scripts go into the top frame only, not into iframes, and run before the page's own
        // scripts. The manager takes its own reference, so ours is dropped after adding.
        WebKitUserScript* s =
            webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(ucm.get(), s);
        webkit_user_script_unref(s);
    };
    if (rt.config.global_api) add_script(rt.page_api_script);
    if (!o.init_script.empty()) add_script(o.init_script);
    attach_message_handler(ucm.get(), core);

    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", rt.context.get(),
                                              "user-content-manager", ucm.get(), nullptr));
    GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(win), std::string(bounded_window_title(o.title)).c_str());
    // Clamping before rounding keeps the result within int: 0.2 becomes 1, 1280.5 becomes 1281 and
    // 1e9 becomes 1000000.
    int w = static_cast<int>(std::lround(std::clamp(o.width, 1.0, 1e6)));
    int h = static_cast<int>(std::lround(std::clamp(o.height, 1.0, 1e6)));
    gtk_window_set_default_size(GTK_WINDOW(win), w, h);
    // A minimum given for one side only leaves the other at 1, so a min_width of 400 alone gives
    // 400 by 1.
    if (o.min_width || o.min_height) {
        GdkGeometry geo{};
        geo.min_width = static_cast<int>(std::lround(o.min_width.value_or(1)));
        geo.min_height = static_cast<int>(std::lround(o.min_height.value_or(1)));
        gtk_window_set_geometry_hints(GTK_WINDOW(win), nullptr, &geo, GDK_HINT_MIN_SIZE);
    }
    gtk_window_set_decorated(GTK_WINDOW(win), o.decorations);
    gtk_container_add(GTK_CONTAINER(win), GTK_WIDGET(view));
    gtk_widget_set_name(win, o.label.c_str());

    attach_download_policy(view, core);
    core->window = GTK_WINDOW(win);
    core->view = view;
    // Lets core_of get from a bare view back to its core. The view frees this reference when its
    // data is cleared.
    g_object_set_data_full(G_OBJECT(view), CORE_KEY, new WeakCore(core),
                           [](gpointer p) noexcept { delete static_cast<WeakCore*>(p); });
    connect(win, "destroy", on_destroy, core);
    connect(win, "delete-event", on_delete, core);
    connect(win, "focus-in-event", on_focus_in, core);
    connect(win, "focus-out-event", on_focus_out, core);
    connect(view, "load-changed", on_load_changed, core);
    {
        std::lock_guard lock(g_windows_mu);
        g_windows.push_back(core);
    }

    if (o.maximized) gtk_window_maximize(GTK_WINDOW(win));
    std::string address = o.external_url ? o.url : "app://localhost/" + o.url;
    webkit_web_view_load_uri(view, address.c_str());
    // A hidden window still loads its page; show() can bring it up later.
    if (o.visible) {
        gtk_widget_show_all(win);
        if (o.focus) gtk_window_present(GTK_WINDOW(win));
    }
    return Window(core);
}

// Success means the operation ran when called on the main thread, but only that it was queued when
// called from another. The operation can count on a window that is not null.
Window::Result run_op(const std::shared_ptr<WindowCore>& core,
                      std::function<void(WindowCore&)> op) {
    if (!core) return std::unexpected("window is closed");
    if (on_main_thread()) {
        if (!core->alive.load() || !core->window) return std::unexpected("window is closed");
        op(*core);
        return {};
    }
    if (!core->alive.load()) return std::unexpected("window is closed");
    // The window may close before the task runs, so both conditions are tested again; the
    // operation is then dropped without an error. The captured core keeps the object itself valid
    // until then.
    bool queued = post_to_main([core, op = std::move(op)] {
        if (core->alive.load() && core->window) op(*core);
    });
    if (!queued) return std::unexpected("the event loop is gone");
    return {};
}

}  // namespace

// Gives null for a view that carries no core, and for one whose core is already gone.
std::shared_ptr<WindowCore> core_of(WebKitWebView* view) {
    auto* weak = static_cast<WeakCore*>(g_object_get_data(G_OBJECT(view), CORE_KEY));
    return weak ? weak->lock() : nullptr;
}

}  // namespace detail

using detail::run_op;
using detail::WindowCore;

const std::string& Window::label() const {
    // An empty handle needs a string that outlives the call, because a reference is returned.
    static const std::string none;
    return core_ ? core_->label : none;
}

bool Window::alive() const noexcept { return core_ && core_->alive.load(); }

Window::Result Window::show() const {
    return run_op(core_, [](WindowCore& c) { gtk_widget_show_all(GTK_WIDGET(c.window)); });
}

Window::Result Window::focus() const {
    return run_op(core_, [](WindowCore& c) {
        gtk_window_present(c.window);
        gtk_widget_grab_focus(GTK_WIDGET(c.view));
    });
}

Window::Result Window::close() const {
    return run_op(core_, [](WindowCore& c) {
        // Closes asked for while one is under way are that one; GTK does nothing for a window
        // that is not realized, so none is pending then.
        if (c.close_pending) return;
        // gtk_window_close only schedules the delete event, so the flag stays set until on_delete
        // clears it.
        c.close_pending = gtk_widget_get_realized(GTK_WIDGET(c.window));
        gtk_window_close(c.window);
    });
}

Window::Result Window::set_inner_size(double width, double height) const {
    return run_op(core_, [width, height](WindowCore& c) {
        int w = static_cast<int>(std::lround(width));
        int h = static_cast<int>(std::lround(height));
        // Kept for center(), because the resize is only a request and GTK may go on reporting the
        // old size for a while.
        c.pending_width = w;
        c.pending_height = h;
        gtk_window_resize(c.window, w, h);
    });
}

Window::Result Window::center() const {
    return run_op(core_, [](WindowCore& c) {
        GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(c.window));
        GdkWindow* gdkwin = gtk_widget_get_window(GTK_WIDGET(c.window));
        // A window not yet realized has no GdkWindow to locate, so the primary monitor is used,
        // then the first one if none is primary. With no monitor at all the window stays where it
        // is.
        GdkMonitor* mon = gdkwin ? gdk_display_get_monitor_at_window(display, gdkwin)
                                 : gdk_display_get_primary_monitor(display);
        if (!mon) mon = gdk_display_get_monitor(display, 0);
        if (!mon) return;
        GdkRectangle area;
        gdk_monitor_get_workarea(mon, &area);
        int w = 0, h = 0;
        gtk_window_get_size(c.window, &w, &h);
        if (c.pending_width > 0) {
            w = c.pending_width;
            h = c.pending_height;
        }
        // The work area's origin is added because monitors share one coordinate space: at x 1920
        // and width 1920, an 800 wide window goes to 1920 + 560 = 2480. A window larger than the
        // area starts at its corner.
        gtk_window_move(c.window, area.x + std::max(0, (area.width - w) / 2),
                        area.y + std::max(0, (area.height - h) / 2));
    });
}

Window::Result Window::set_fullscreen(bool on) const {
    return run_op(core_, [on](WindowCore& c) {
        if (on)
            gtk_window_fullscreen(c.window);
        else
            gtk_window_unfullscreen(c.window);
    });
}

Window::Result Window::maximize() const {
    return run_op(core_, [](WindowCore& c) { gtk_window_maximize(c.window); });
}

Window::Result Window::unmaximize() const {
    return run_op(core_, [](WindowCore& c) { gtk_window_unmaximize(c.window); });
}

Window::Result Window::set_decorations(bool on) const {
    return run_op(core_, [on](WindowCore& c) { gtk_window_set_decorated(c.window, on); });
}

Window::Result Window::load_url(std::string url) const {
    return run_op(core_, [url = std::move(url)](WindowCore& c) {
        webkit_web_view_load_uri(c.view, url.c_str());
    });
}

Window::Result Window::clear_website_data() const {
    return run_op(core_, [](WindowCore&) {
        // A time span of 0 covers data of every age. The clearing is asynchronous and has no
        // callback, so success does not mean it has finished.
        webkit_website_data_manager_clear(detail::runtime().data_manager.get(),
                                          WEBKIT_WEBSITE_DATA_ALL, 0, nullptr, nullptr, nullptr);
    });
}

// Gives nothing for an empty handle, a closed window, a view without an address, or a main-thread
// call that fails. The address is copied because WebKit owns the returned text.
std::optional<std::string> Window::url() const {
    auto core = core_;
    if (!core) return std::nullopt;
    auto r = call_on_main([core]() -> std::optional<std::string> {
        if (!core->alive.load() || !core->view) return std::nullopt;
        const char* uri = webkit_web_view_get_uri(core->view);
        if (!uri) return std::nullopt;
        return std::string(uri);
    });
    return r ? *r : std::nullopt;
}

void Window::on_focus_change(std::function<void(bool)> listener) const {
    (void)run_op(core_,
                 [l = std::move(listener)](WindowCore& c) { c.focus_listeners.push_back(l); });
}

// on_destroy sets both pointers to null on the main thread, so read and use them there.
GtkWindow* Window::gtk_window() const noexcept { return core_ ? core_->window : nullptr; }
WebKitWebView* Window::web_view() const noexcept { return core_ ? core_->view : nullptr; }

// Cuts at a whole character, never inside one: with three bytes of room left, a four-byte
// character is dropped entirely. A NUL ends the title too, as GTK takes a C string. The result is
// a view into the argument and need not be NUL-terminated, so build_on_main copies it.
std::string_view bounded_window_title(std::string_view title) noexcept {
    std::size_t end = 0;
    while (end < title.size() && title[end] != '\0') {
        std::size_t next = end + base::utf8::decode_front(title.substr(end)).length;
        if (next > MAX_WINDOW_TITLE_BYTES) break;
        end = next;
    }
    return title.substr(0, end);
}

std::expected<Window, std::string> create_window(WindowOptions options) {
    if (!detail::runtime_ready()) return std::unexpected("the application is not running");
    auto r = call_on_main(
        [o = std::move(options)]() mutable { return detail::build_on_main(std::move(o)); });
    // Two failures are kept apart: this one means the call gave no result, while an error from
    // build_on_main, such as a label in use, is passed on in the inner value.
    if (!r) return std::unexpected("the event loop is gone");
    return std::move(*r);
}

// The handle shares the core, so it stays valid after the window closes, but alive() may already
// be false when the caller looks.
std::optional<Window> find_window(std::string_view label) {
    std::lock_guard lock(detail::g_windows_mu);
    for (auto& w : detail::g_windows) {
        if (w->label == label) return Window(w);
    }
    return std::nullopt;
}

// Returns a snapshot, so callers can walk it without the lock while windows open and close.
std::vector<Window> all_windows() {
    std::lock_guard lock(detail::g_windows_mu);
    std::vector<Window> out;
    for (auto& w : detail::g_windows) out.emplace_back(w);
    return out;
}

}  // namespace fw
