// The `path` set: the user's well-known directories and POSIX path text operations.

#include <glib.h>

#include <array>

#include "args.h"
#include "base/glib_ptr.h"
#include "base/utf8.h"
#include "sets.h"
#include "standard/path_ops.h"

namespace fw {
namespace {

namespace path = standard::path;

// A directory kind's folder, or null when this system names none.
using DirFn = const char* (*)();

// GLib owns the returned string, so it is not freed here; it is null when the folder is not
// configured.
const char* special(GUserDirectory d) { return g_get_user_special_dir(d); }

// One row of the lookup table. The base is a function rather than a string, so the table can be a
// compile-time constant while the folder is looked up at each request.
struct DirKind {
    std::string_view name;
    DirFn base;
    bool per_app;            // joined with the application identifier
    std::string_view below;  // a further folder under that
};

// The XDG base and user directories as GLib reads them (environment first, then the defaults
// under HOME); the app_ kinds are the application's own folders inside them.
constexpr std::array DIR_KINDS = {
    DirKind{"home", g_get_home_dir, false, ""},
    DirKind{"temp", g_get_tmp_dir, false, ""},
    DirKind{"config", g_get_user_config_dir, false, ""},
    DirKind{"data", g_get_user_data_dir, false, ""},
    DirKind{"cache", g_get_user_cache_dir, false, ""},
    DirKind{"state", g_get_user_state_dir, false, ""},
    DirKind{"runtime", g_get_user_runtime_dir, false, ""},
    DirKind{"desktop", [] { return special(G_USER_DIRECTORY_DESKTOP); }, false, ""},
    DirKind{"documents", [] { return special(G_USER_DIRECTORY_DOCUMENTS); }, false, ""},
    DirKind{"downloads", [] { return special(G_USER_DIRECTORY_DOWNLOAD); }, false, ""},
    DirKind{"music", [] { return special(G_USER_DIRECTORY_MUSIC); }, false, ""},
    DirKind{"pictures", [] { return special(G_USER_DIRECTORY_PICTURES); }, false, ""},
    DirKind{"videos", [] { return special(G_USER_DIRECTORY_VIDEOS); }, false, ""},
    DirKind{"public", [] { return special(G_USER_DIRECTORY_PUBLIC_SHARE); }, false, ""},
    DirKind{"templates", [] { return special(G_USER_DIRECTORY_TEMPLATES); }, false, ""},
    DirKind{"app_config", g_get_user_config_dir, true, ""},
    DirKind{"app_data", g_get_user_data_dir, true, ""},
    DirKind{"app_cache", g_get_user_cache_dir, true, ""},
    DirKind{"app_log", g_get_user_state_dir, true, "logs"},
};

// File names are bytes; the page gets text, with U+FFFD for what is not UTF-8.
std::string as_text(const std::string& bytes) { return base::utf8::make_valid(bytes); }

// Builds the path text for one kind and creates no folder. For "app_log", with a state directory
// of "/home/u/.local/state" and the identifier "org.example.app", the parts join to
// "/home/u/.local/state/org.example.app/logs".
std::expected<std::string, std::string> directory(std::string_view kind) {
    for (const auto& k : DIR_KINDS) {
        if (k.name != kind) continue;
        const char* base = k.base();
        // An empty base is refused like a missing one: join skips empty parts, so an app_ kind
        // would otherwise come out as a relative path made of the identifier alone.
        if (!base || !*base)
            return std::unexpected("this system has no " + std::string(kind) + " directory");
        std::vector<std::string> parts{base};
        if (k.per_app) parts.push_back(detail::runtime().config.identifier);
        if (!k.below.empty()) parts.emplace_back(k.below);
        // Converted last, so that the joining works on the original bytes.
        return as_text(path::join(parts));
    }
    // Worded apart from the error above, so the page can tell a misspelt kind from a folder this
    // system lacks.
    return std::unexpected("unknown directory kind `" + std::string(kind) + "`");
}

std::string working_directory() {
    base::GCharPtr cwd(g_get_current_dir());
    // The text is copied into the result before the GLib buffer is released. The fallback to the
    // root keeps what resolve builds on it absolute.
    return cwd ? cwd.get() : "/";
}

// A command of one required string argument `path`.
void add_path_query(std::string_view command, Json (*fn)(const std::string&)) {
    // The handler keeps a copy of the function pointer, so nothing from this call has to outlive
    // registration.
    standard::add_command("path", command, [fn](Request r) {
        auto p = args::take_string(r, "path");
        if (!p) return r.responder.reject(p.error());
        r.responder.resolve(fn(*p));
    });
}

}  // namespace

namespace detail {

void register_path_set() {
    standard::add_command("path", "dir", [](Request r) {
        auto kind = args::required_string(r, "kind");
        if (!kind) return r.responder.reject(kind.error());
        auto dir = directory(*kind);
        if (!dir) return r.responder.reject(dir.error());
        r.responder.resolve(*dir);
    });
    standard::add_command("path", "join", [](Request r) {
        auto parts = args::required_string_list(r, "paths");
        if (!parts) return r.responder.reject(parts.error());
        // The parts come from the page's JSON, so unlike the folders above they need no conversion
        // to text.
        r.responder.resolve(path::join(*parts));
    });
    standard::add_command("path", "resolve", [](Request r) {
        auto parts = args::required_string_list(r, "paths");
        if (!parts) return r.responder.reject(parts.error());
        // The working directory is read at each call, so a later change of it is followed. It may
        // hold bytes that are not UTF-8, hence the conversion here.
        r.responder.resolve(as_text(path::resolve(*parts, working_directory())));
    });
    standard::add_command("path", "basename", [](Request r) {
        auto p = args::take_string(r, "path");
        if (!p) return r.responder.reject(p.error());
        // Two layers: the outer one fails on a bad argument, the inner one is empty when the page
        // gave no extension. The view made from it below points into this variable, which lives
        // until basename has returned its own string.
        auto ext = args::optional_string(r, "ext");
        if (!ext) return r.responder.reject(ext.error());
        r.responder.resolve(
            path::basename(*p, *ext ? std::optional<std::string_view>(**ext) : std::nullopt));
    });
    // These four need nothing but the path; basename is registered by hand because of its second
    // argument.
    add_path_query("normalize", [](const std::string& p) { return Json(path::normalize(p)); });
    add_path_query("dirname", [](const std::string& p) { return Json(path::dirname(p)); });
    add_path_query("extname", [](const std::string& p) { return Json(path::extname(p)); });
    add_path_query("is_absolute", [](const std::string& p) { return Json(path::is_absolute(p)); });
}

}  // namespace detail
}  // namespace fw
