/*
 * Builds the application's single runtime and drives the GLib main loop until the process ends.
 * App::build prepares GTK, the private folders, the web context and the page script, and publishes
 * the runtime only once these are in place. App::run then queues the setup function, enters the
 * loop and exits with the stored status. Build must succeed before anything calls runtime() or
 * app_handle(), and other threads reach the main thread through post_to_main.
 */
#include "app.h"

#include <brotli/decode.h>
#include <fcntl.h>
#include <gtk/gtk.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "detail.h"
#include "main_thread.h"
#include "page_api_script.h"

namespace fw {
namespace detail {
namespace {

// Gates post_to_main: true only from just before the loop is entered until it returns.
std::atomic<bool> g_loop_running{false};
std::atomic<bool> g_ready{false};
// Not atomic: App::build writes it, so that must happen before other threads call on_main_thread.
std::thread::id g_main_thread;
// Null until App::build is nearly done, and runtime() dereferences it without a check. It is
// released from its unique_ptr there and is not deleted afterwards.
Runtime* g_runtime = nullptr;

// Only an absolute path in the environment variable counts; an unset, empty or relative one falls
// back to the home folder. With XDG_CACHE_HOME set to "tmp" and home /home/u, the result is
// /home/u/.cache/ followed by the id.
std::string folder_for(const char* env, const char* fallback_under_home, const std::string& id) {
    const char* base = std::getenv(env);
    std::string dir;
    if (base && *base == '/') {
        dir = base;
    } else {
        const char* home = g_get_home_dir();
        dir = std::string(home ? home : "/tmp") + "/" + fallback_under_home;
    }
    return dir + "/" + id;
}

}  // namespace

std::expected<void, std::string> make_private_folder(const std::string& dir) {
    // The mode given to g_mkdir_with_parents applies only to folders it creates, so an existing
    // folder needs the chmod to become private.
    if (g_mkdir_with_parents(dir.c_str(), 0700) != 0 || chmod(dir.c_str(), 0700) != 0) {
        return std::unexpected("cannot make the private folder " + dir + ": " +
                               std::strerror(errno));
    }
    return {};
}

std::expected<void, std::string> make_private_file(const std::string& path) {
    // O_NOFOLLOW refuses a symbolic link at the final name, so the mode change cannot land on the
    // link's target. Without O_TRUNC an existing file keeps its contents, and since open applies
    // 0600 only to a new file, fchmod tightens an old one.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0 || fchmod(fd, 0600) != 0) {
        // The reason is read before close, which may overwrite errno.
        std::string why = std::strerror(errno);
        if (fd >= 0) close(fd);
        return std::unexpected("cannot make the private file " + path + ": " + why);
    }
    close(fd);
    return {};
}

void mark_main_thread() noexcept { g_main_thread = std::this_thread::get_id(); }
void set_loop_running(bool running) noexcept { g_loop_running.store(running); }

Runtime& runtime() { return *g_runtime; }
bool runtime_ready() noexcept { return g_ready.load(); }

std::string random_key_hex() {
    unsigned char raw[16];
    size_t got = 0;
    // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop
    // continues until all 16 are filled. Any other error aborts, because there is no weaker
    // fallback for the key. The result is 32 hex digits; byte 0xa7 becomes "a7".
    while (got < sizeof raw) {
        ssize_t n = getrandom(raw + got, sizeof raw - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            std::fprintf(stderr, "cannot draw the invoke key: %s\n", std::strerror(errno));
            std::abort();
        }
        got += static_cast<size_t>(n);
    }
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : raw) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::optional<std::vector<std::uint8_t>> brotli_decode(const std::vector<std::uint8_t>& in) {
    std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> st(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), BrotliDecoderDestroyInstance);
    if (!st) return std::nullopt;
    std::vector<std::uint8_t> out;
    // The decoder advances the input pair itself, so it lives outside the loop, while the output
    // pair starts afresh on the 16384-byte buffer in each round.
    size_t avail_in = in.size();
    const uint8_t* next_in = in.data();
    uint8_t buf[16384];
    for (;;) {
        size_t avail_out = sizeof buf;
        uint8_t* next_out = buf;
        auto r = BrotliDecoderDecompressStream(st.get(), &avail_in, &next_in, &avail_out, &next_out,
                                               nullptr);
        // Output is appended before the result is examined, because the call that reports success
        // can also deliver the last bytes.
        out.insert(out.end(), buf, next_out);
        if (r == BROTLI_DECODER_RESULT_SUCCESS) return out;
        if (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) continue;
        return std::nullopt;  // error, or truncated input
    }
}

}  // namespace detail

bool on_main_thread() noexcept { return std::this_thread::get_id() == detail::g_main_thread; }

bool post_to_main(std::function<void()> fn) {
    // On false the function is dropped without being run; the caller must handle that itself.
    if (!detail::g_loop_running.load()) return false;
    // GLib carries only a pointer, so the function goes on the heap. The destroy callback frees it
    // once the source is removed, whether or not it ran.
    auto* boxed = new std::function<void()>(std::move(fn));
    // Idle sources of one priority run in the order they were added, so messages keep their order.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer p) noexcept -> gboolean {
            (*static_cast<std::function<void()>*>(p))();
            return G_SOURCE_REMOVE;
        },
        boxed, [](gpointer p) noexcept { delete static_cast<std::function<void()>*>(p); });
    return true;
}

AppHandle& app_handle() { return *detail::runtime().handle; }

std::string_view page_api_script_source() noexcept { return PAGE_API_SCRIPT; }

// The loop and status are touched on the main thread only; a call from elsewhere is posted there.
// Quitting merely makes g_main_loop_run return, so exit returns to its caller and the process ends
// later, in App::run.
void AppHandle::exit(int status) const {
    auto quit = [status] {
        detail::runtime().exit_status = status;
        if (detail::runtime().loop) g_main_loop_quit(detail::runtime().loop);
    };
    if (on_main_thread())
        quit();
    else
        (void)post_to_main(quit);
}

std::expected<App, std::string> App::build(AppConfig config, CommandHandler handler,
                                           SetupFn setup) {
    // The pointer is set only near the end of a complete build, so an earlier failed attempt does
    // not trip this check.
    if (detail::g_runtime) return std::unexpected("the application is already built");
    // A parent may pass on an ignored SIGCHLD through exec; children could then not be waited
    // for (waitpid fails with ECHILD), so every child process would seem to fail.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(SIGCHLD, &dfl, nullptr);
    // Whichever thread calls build becomes the main thread, so App::run must be called from the
    // same one.
    detail::mark_main_thread();
    if (!gtk_init_check(nullptr, nullptr)) {
        return std::unexpected("failed to initialize the windowing layer: cannot open display");
    }
    // Owned here until it is complete, so a failure below leaves nothing behind.
    auto rt = std::make_unique<detail::Runtime>();
    rt->config = std::move(config);
    rt->handler = std::move(handler);
    rt->setup = std::move(setup);
    rt->handle.reset(new AppHandle(rt->config));
    rt->invoke_key = detail::random_key_hex();
    {
        // The key goes into a private copy of the script. page_api_script_source() still returns
        // the text with its slot unfilled, so pages need the runtime's copy to know the key.
        std::string script(PAGE_API_SCRIPT);
        auto at = script.find("@SHELL_INVOKE_KEY@");
        if (at == std::string::npos) return std::unexpected("page API script has no key slot");
        script.replace(at, std::strlen("@SHELL_INVOKE_KEY@"), rt->invoke_key);
        rt->page_api_script = std::move(script);
    }

    const std::string& id = rt->config.identifier;
    std::string data_dir = detail::folder_for("XDG_DATA_HOME", ".local/share", id);
    std::string cache_dir = detail::folder_for("XDG_CACHE_HOME", ".cache", id);
    // Cookies and site data are the user's alone: folders 0700 and the cookie file 0600,
    // tightened too when an earlier run left them open, before the web view touches them.
    std::string cookies = data_dir + "/cookies.sqlite";
    // The folders come first because the cookie file is created inside data_dir.
    for (const std::string* dir : {&data_dir, &cache_dir}) {
        if (auto made = detail::make_private_folder(*dir); !made)
            return std::unexpected(made.error());
    }
    if (auto made = detail::make_private_file(cookies); !made) return std::unexpected(made.error());
    rt->data_manager = base::take_ref(
        webkit_website_data_manager_new("base-data-directory", data_dir.c_str(),
                                        "base-cache-directory", cache_dir.c_str(), nullptr));
    if (!rt->data_manager) return std::unexpected("cannot create the website data manager");
    rt->context =
        base::take_ref(webkit_web_context_new_with_website_data_manager(rt->data_manager.get()));
    webkit_cookie_manager_set_persistent_storage(
        webkit_website_data_manager_get_cookie_manager(rt->data_manager.get()), cookies.c_str(),
        WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    detail::register_schemes(rt->context.get());
    detail::register_download_policy(rt->context.get());

    const Icon& icon = rt->config.default_icon;
    // The byte count must match the dimensions, since the pixbuf is told a row is width * 4 bytes
    // and would otherwise be given a wrong picture of the buffer. A mismatched or empty icon is
    // skipped and the build goes on.
    if (icon.width > 0 && icon.height > 0 &&
        icon.rgba.size() == static_cast<size_t>(icon.width) * icon.height * 4) {
        // The pixbuf copies the pixels, so the configuration keeps its own.
        const base::GBytesPtr bytes(g_bytes_new(icon.rgba.data(), icon.rgba.size()));
        auto pix = base::take_ref(gdk_pixbuf_new_from_bytes(
            bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, icon.width, icon.height, icon.width * 4));
        if (pix) gtk_window_set_default_icon(pix.get());
    }

    detail::g_runtime = rt.release();
    detail::register_standard_sets();
    // Set last, so that whoever sees runtime_ready() return true finds the runtime published and
    // the standard sets registered.
    detail::g_ready.store(true);
    return App{};
}

void App::run() {
    auto& rt = detail::runtime();
    rt.loop = g_main_loop_new(nullptr, FALSE);
    // Setup runs inside the loop, so it can already use post_to_main and AppHandle::exit. The high
    // priority puts it ahead of posted messages, which have default priority.
    g_idle_add_full(
        G_PRIORITY_HIGH,
        [](gpointer) noexcept -> gboolean {
            auto& r = detail::runtime();
            auto result = r.setup(*r.handle);
            if (!result) {
                std::fprintf(stderr, "setup failed: %s\n", result.error().c_str());
                std::abort();
            }
            return G_SOURCE_REMOVE;
        },
        nullptr, nullptr);
    // Must come before g_main_loop_run, which blocks; otherwise post_to_main would refuse
    // everything while the loop runs.
    detail::set_loop_running(true);
    g_main_loop_run(rt.loop);
    detail::set_loop_running(false);
    std::fflush(stdout);
    // Ends the process, so run does not return to its caller.
    std::exit(rt.exit_status);
}

}  // namespace fw
