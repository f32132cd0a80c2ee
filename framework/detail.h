#pragma once
// Internals shared by the framework's own translation units.

#include <webkit2/webkit2.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app.h"
#include "glib_ptr.h"
#include "window.h"

namespace fw::detail {

struct WindowCore {
    std::string label;
    // Event-loop thread only; null once the window is destroyed.
    GtkWindow* window = nullptr;
    WebKitWebView* view = nullptr;
    std::atomic<bool> alive{true};
    std::vector<std::function<void(bool)>> focus_listeners;
    // Event name -> handler ids registered by the current document.
    std::map<std::string, std::set<std::uint64_t>> event_handlers;
    // Requests that carried a wrong invoke key: held, never answered, freed with the window.
    std::vector<GRef<GObject>> parked;
    std::vector<WebKitScriptMessageReply*> parked_replies;
    // Last size asked for, so centring right after a resize uses the new size.
    int pending_width = 0;
    int pending_height = 0;
};

struct Runtime {
    AppConfig config;
    CommandHandler handler;
    SetupFn setup;
    std::unique_ptr<AppHandle> handle;
    GRef<WebKitWebContext> context;
    GRef<WebKitWebsiteDataManager> data_manager;
    std::string invoke_key;
    std::string page_api_script;  // with the key filled in
    int exit_status = 0;
    GMainLoop* loop = nullptr;
};

Runtime& runtime();
bool runtime_ready() noexcept;

// Window of a web view made by this framework, or nullptr.
std::shared_ptr<WindowCore> core_of(WebKitWebView* view);

// The bridge: hands a checked request to the framework's sets or the application's handler.
void dispatch(Request request);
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

}  // namespace fw::detail
