// The window feature's command list: each body takes its arguments, in order, before it checks
// or does anything.

#include "args.h"
#include "window_commands.h"

namespace velun::windows {

void cmd_window_ctl(fw::Request& r) {
    auto op = fw::args::required_string(r, "op");
    if (!op) return r.responder.reject(op.error());
    auto width = fw::args::optional_f64(r, "width");
    if (!width) return r.responder.reject(width.error());
    auto height = fw::args::optional_f64(r, "height");
    if (!height) return r.responder.reject(height.error());
    core::answer(r, window_ctl(r.window, *op, *width, *height));
}

void cmd_open_window(fw::Request& r) {
    auto url = fw::args::required_string(r, "url");
    if (!url) return r.responder.reject(url.error());
    auto width = fw::args::optional_f64(r, "width");
    if (!width) return r.responder.reject(width.error());
    auto height = fw::args::optional_f64(r, "height");
    if (!height) return r.responder.reject(height.error());
    auto label = fw::args::optional_string(r, "label");
    if (!label) return r.responder.reject(label.error());
    auto title = fw::args::optional_string(r, "title");
    if (!title) return r.responder.reject(title.error());
    core::answer(r, open_window(*url, *width, *height, *label, *title));
}

void cmd_open_app_window(fw::Request& r) {
    auto url = fw::args::required_string(r, "url");
    if (!url) return r.responder.reject(url.error());
    core::answer(r, open_app_window(*url));
}

void cmd_gate(fw::Request& r) { core::answer(r, gate_show(r)); }

void cmd_app_ready(fw::Request& r) { core::answer(r, app_ready(r)); }

}  // namespace velun::windows
