// The `window` set: read-only queries of windows and monitors, and the maximize toggle.
// Positions and sizes are logical pixels in the coordinates of the screen; the scale factor
// says how many device pixels one of them is.

#include <gtk/gtk.h>

#include <cctype>

#include "args.h"
#include "base/glib_ptr.h"
#include "base/utf8.h"
#include "sets.h"

namespace fw {
namespace {

GdkWindowState state_of(GtkWindow* w) {
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w));
    return gdk ? gdk_window_get_state(gdk) : GdkWindowState(0);
}

Json rect_json(const GdkRectangle& r) {
    return {{"position", standard::position_json(r.x, r.y)},
            {"size", standard::size_json(r.width, r.height)}};
}

Json monitor_json(GdkMonitor* m) {
    if (!m) return nullptr;
    GdkRectangle geometry, work;
    gdk_monitor_get_geometry(m, &geometry);
    gdk_monitor_get_workarea(m, &work);
    // The model comes from the monitor itself: made valid UTF-8 before it becomes text.
    const char* model = gdk_monitor_get_model(m);
    return {{"name", model ? Json(base::utf8::make_valid(model)) : Json(nullptr)},
            {"position", standard::position_json(geometry.x, geometry.y)},
            {"size", standard::size_json(geometry.width, geometry.height)},
            {"work_area", rect_json(work)},
            {"scale_factor", gdk_monitor_get_scale_factor(m)}};
}

GdkDisplay* display() { return gdk_display_get_default(); }

// The content area's origin on the screen; the frame drawn by the window manager is outside it.
std::expected<Json, std::string> inner_position(GtkWindow* w) {
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w));
    if (!gdk) return std::unexpected(std::string("the window is not shown"));
    int x = 0, y = 0;
    gdk_window_get_origin(gdk, &x, &y);
    return standard::position_json(x, y);
}

std::expected<Json, std::string> outer_rect(GtkWindow* w, bool position) {
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w));
    if (!gdk) return std::unexpected(std::string("the window is not shown"));
    GdkRectangle frame;
    gdk_window_get_frame_extents(gdk, &frame);
    return position ? standard::position_json(frame.x, frame.y)
                    : standard::size_json(frame.width, frame.height);
}

std::expected<Json, std::string> inner_size(GtkWindow* w) {
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w));
    if (gdk) return standard::size_json(gdk_window_get_width(gdk), gdk_window_get_height(gdk));
    int width = 0, height = 0;
    gtk_window_get_size(w, &width, &height);  // what it will have once it is shown
    return standard::size_json(width, height);
}

bool ends_with_dark(std::string name) {
    for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name.ends_with("-dark") || name.ends_with(":dark");
}

// The toolkit's own choice: a dark variant asked for by the settings, or a dark theme.
Json theme_of(GtkWidget* widget) {
    GtkSettings* settings = gtk_widget_get_settings(widget);
    gboolean prefer_dark = FALSE;
    gchar* raw_name = nullptr;
    g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name",
                 &raw_name, nullptr);
    base::GCharPtr name(raw_name);
    bool dark = prefer_dark || (name && ends_with_dark(name.get()));
    return dark ? "dark" : "light";
}

using Query = std::expected<Json, std::string> (*)(GtkWindow*);

// A query about the window named by `label`, or about the calling window.
void add_query(std::string_view command, Query query) {
    standard::add_command("window", command, [query](Request r) {
        auto w = standard::target_window(r);
        if (!w) return r.responder.reject(w.error());
        auto answer = query(w->gtk_window());
        if (!answer) return r.responder.reject(answer.error());
        r.responder.resolve(std::move(*answer));
    });
}

void add_state_query(std::string_view command, GdkWindowState flag) {
    standard::add_command("window", command, [flag](Request r) {
        auto w = standard::target_window(r);
        if (!w) return r.responder.reject(w.error());
        r.responder.resolve((state_of(w->gtk_window()) & flag) != 0);
    });
}

template <typename F>
Query flag(F) {
    return [](GtkWindow* w) -> std::expected<Json, std::string> { return Json(bool(F{}(w))); };
}

}  // namespace

namespace detail {

void register_window_set() {
    standard::add_command("window", "list", [](Request r) {
        Json labels = Json::array();
        for (const auto& w : all_windows()) {
            if (w.alive()) labels.push_back(w.label());
        }
        r.responder.resolve(std::move(labels));
    });

    add_query("scale_factor", [](GtkWindow* w) -> std::expected<Json, std::string> {
        return Json(double(gtk_widget_get_scale_factor(GTK_WIDGET(w))));
    });
    add_query("inner_position", inner_position);
    add_query("outer_position", [](GtkWindow* w) { return outer_rect(w, true); });
    add_query("inner_size", inner_size);
    add_query("outer_size", [](GtkWindow* w) { return outer_rect(w, false); });

    add_state_query("is_fullscreen", GDK_WINDOW_STATE_FULLSCREEN);
    add_state_query("is_minimized", GDK_WINDOW_STATE_ICONIFIED);
    add_state_query("is_maximized", GDK_WINDOW_STATE_MAXIMIZED);
    add_state_query("is_always_on_top", GDK_WINDOW_STATE_ABOVE);
    add_state_query("is_on_all_workspaces", GDK_WINDOW_STATE_STICKY);

    add_query("is_focused", flag([](GtkWindow* w) { return gtk_window_is_active(w); }));
    add_query("is_decorated", flag([](GtkWindow* w) { return gtk_window_get_decorated(w); }));
    add_query("is_resizable", flag([](GtkWindow* w) { return gtk_window_get_resizable(w); }));
    // The toolkit has no switch of its own for these two: a window that can be resized can be
    // maximized, and an ordinary top-level window can be minimized.
    add_query("is_maximizable", flag([](GtkWindow* w) { return gtk_window_get_resizable(w); }));
    add_query("is_minimizable", flag([](GtkWindow* w) {
                  return gtk_window_get_type_hint(w) == GDK_WINDOW_TYPE_HINT_NORMAL;
              }));
    add_query("is_closable", flag([](GtkWindow* w) { return gtk_window_get_deletable(w); }));
    add_query("is_visible",
              flag([](GtkWindow* w) { return gtk_widget_get_visible(GTK_WIDGET(w)); }));
    add_query("is_enabled",
              flag([](GtkWindow* w) { return gtk_widget_get_sensitive(GTK_WIDGET(w)); }));
    add_query("skips_taskbar",
              flag([](GtkWindow* w) { return gtk_window_get_skip_taskbar_hint(w); }));

    add_query("title", [](GtkWindow* w) -> std::expected<Json, std::string> {
        const char* title = gtk_window_get_title(w);
        return Json(title ? title : "");
    });
    add_query("theme", [](GtkWindow* w) -> std::expected<Json, std::string> {
        return theme_of(GTK_WIDGET(w));
    });
    add_query("current_monitor", [](GtkWindow* w) -> std::expected<Json, std::string> {
        GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w));
        return monitor_json(gdk ? gdk_display_get_monitor_at_window(display(), gdk) : nullptr);
    });

    standard::add_command("window", "primary_monitor", [](Request r) {
        r.responder.resolve(monitor_json(gdk_display_get_primary_monitor(display())));
    });
    standard::add_command("window", "monitors", [](Request r) {
        Json out = Json::array();
        for (int i = 0, n = gdk_display_get_n_monitors(display()); i < n; ++i)
            out.push_back(monitor_json(gdk_display_get_monitor(display(), i)));
        r.responder.resolve(std::move(out));
    });
    // The monitor whose area holds the point, or null when none does.
    standard::add_command("window", "monitor_at_point", [](Request r) {
        auto x = args::required_f64(r, "x");
        if (!x) return r.responder.reject(x.error());
        auto y = args::required_f64(r, "y");
        if (!y) return r.responder.reject(y.error());
        for (int i = 0, n = gdk_display_get_n_monitors(display()); i < n; ++i) {
            GdkMonitor* m = gdk_display_get_monitor(display(), i);
            GdkRectangle g;
            gdk_monitor_get_geometry(m, &g);
            if (*x >= g.x && *x < double(g.x) + g.width && *y >= g.y && *y < double(g.y) + g.height)
                return r.responder.resolve(monitor_json(m));
        }
        r.responder.resolve(nullptr);
    });
    standard::add_command("window", "cursor_position", [](Request r) {
        GdkSeat* seat = gdk_display_get_default_seat(display());
        GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
        if (!pointer) return r.responder.reject("there is no pointer");
        int x = 0, y = 0;
        gdk_device_get_position(pointer, nullptr, &x, &y);
        r.responder.resolve(standard::position_json(x, y));
    });

    // The one command of the set that changes a window, as a double click on its title bar
    // does. Only the calling window: a page may not resize the others.
    standard::add_command("window", "toggle_maximize", [](Request r) {
        const Window& w = r.window;
        if (!w.alive()) return r.responder.reject("window is closed");
        auto done =
            (state_of(w.gtk_window()) & GDK_WINDOW_STATE_MAXIMIZED) ? w.unmaximize() : w.maximize();
        if (!done) return r.responder.reject(done.error());
        r.responder.resolve(nullptr);
    });
}

}  // namespace detail
}  // namespace fw
