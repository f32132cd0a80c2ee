#pragma once
// Native windows, each with exactly one web view that shares its label.

#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;

namespace fw {

namespace detail {
struct WindowCore;
struct WindowAccess;
}  // namespace detail

struct WindowOptions {
    std::string label;
    // An external address, or a path of the application's embedded pages ("index.html").
    std::string url;
    bool external_url = true;
    // The window system gets at most MAX_WINDOW_TITLE_BYTES of it, whole characters.
    std::string title;
    double width = 800;
    double height = 600;
    std::optional<double> min_width;
    std::optional<double> min_height;
    bool visible = true;
    bool maximized = false;
    bool focus = false;
    bool decorations = true;
    // The framework's own drop handling; off leaves drag and drop entirely to the page.
    bool drag_drop_handler = true;
    // Runs at the start of every main-frame document, after the page API script.
    std::string init_script;
};

// A handle to a window; copies refer to the same window. Every operation may be called from any
// thread: off the event-loop thread it becomes a message to that thread, and success then means
// the message was accepted. A handle outlives its window safely; operations on a closed window
// fail with "window is closed".
class Window {
  public:
    Window() = default;
    explicit Window(std::shared_ptr<detail::WindowCore> core) : core_(std::move(core)) {}

    [[nodiscard]] const std::string& label() const;
    [[nodiscard]] bool alive() const noexcept;

    // The outcome of an operation. Ignoring one does not compile: a failure nobody looks at is
    // lost, so a deliberate ignore is written `(void)` with its reason.
    class [[nodiscard]] Result : public std::expected<void, std::string> {
      public:
        using std::expected<void, std::string>::expected;
        Result() = default;
        Result(std::expected<void, std::string> e)
            : std::expected<void, std::string>(std::move(e)) {}
    };
    Result show() const;
    Result focus() const;
    Result close() const;
    Result set_inner_size(double width, double height) const;
    Result center() const;
    Result set_fullscreen(bool on) const;
    Result maximize() const;
    Result unmaximize() const;
    Result set_decorations(bool on) const;
    Result load_url(std::string url) const;
    Result clear_website_data() const;
    // The web view's current address; nullopt when it cannot be reached.
    [[nodiscard]] std::optional<std::string> url() const;

    // Called on the event-loop thread with true when the window gains focus, false when it loses
    // it.
    void on_focus_change(std::function<void(bool)> listener) const;

    // Event-loop thread only; nullptr once closed.
    [[nodiscard]] GtkWindow* gtk_window() const noexcept;
    [[nodiscard]] WebKitWebView* web_view() const noexcept;

  private:
    // The framework's own sources reach the window's inside through detail::WindowAccess.
    friend struct detail::WindowAccess;
    friend class WeakWindow;
    std::shared_ptr<detail::WindowCore> core_;
};

// A handle that does not keep its window alive: for what the window itself holds (its own
// listeners), which would otherwise keep it forever.
class WeakWindow {
  public:
    WeakWindow() = default;
    explicit WeakWindow(const Window& window) noexcept : core_(window.core_) {}

    // The window while some handle still keeps it; nullopt after.
    [[nodiscard]] std::optional<Window> lock() const {
        if (auto core = core_.lock()) return Window(std::move(core));
        return std::nullopt;
    }

  private:
    std::weak_ptr<detail::WindowCore> core_;
};

// What of a title reaches the window system: its first characters up to this many bytes, cut at
// a character boundary (and at a NUL, where GTK's text ends). A title bar shows a few hundred
// characters; the window manager lays the whole title out again on every redraw of the frame
// (each map, focus change or retitle), so a title of mebibytes keeps it busy for seconds each
// time, and a close asked for meanwhile waits behind those redraws. (GDK's X11 backend also sends
// a title in one request, and one above the server's limit ends the process.)
inline constexpr std::size_t MAX_WINDOW_TITLE_BYTES = 4096;
[[nodiscard]] std::string_view bounded_window_title(std::string_view title) noexcept;

// Builds a window and its web view (on the event-loop thread; from a worker it waits for it).
[[nodiscard]] std::expected<Window, std::string> create_window(WindowOptions options);
[[nodiscard]] std::optional<Window> find_window(std::string_view label);
[[nodiscard]] std::vector<Window> all_windows();

}  // namespace fw
