// The `webview` set: where each window's web view sits, and the developer tools.

#include <gtk/gtk.h>

#include "sets.h"

namespace fw {
namespace detail {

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
    // maximize toggle, it changes only the caller's own window.
    standard::add_command("webview", "toggle_devtools", [](Request r) {
        if (!r.window.alive()) return r.responder.reject("window is closed");
        WebKitWebView* view = r.window.web_view();
        WebKitWebInspector* inspector = webkit_web_view_get_inspector(view);
        if (webkit_web_inspector_get_web_view(inspector)) {
            webkit_web_inspector_close(inspector);
        } else {
            webkit_settings_set_enable_developer_extras(webkit_web_view_get_settings(view), TRUE);
            webkit_web_inspector_show(inspector);
        }
        r.responder.resolve(nullptr);
    });
}

}  // namespace detail
}  // namespace fw
