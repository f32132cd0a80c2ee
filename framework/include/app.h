#pragma once
// The application: configuration, the event loop on the main thread, managed state by type.

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "acl.h"
#include "request.h"

namespace fw {

struct Icon {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;  // rows top to bottom, 4 bytes a pixel
};

struct AppConfig {
    std::string product_name;
    std::string version;
    std::string identifier;  // names the website-data folders
    // How this build was packaged ("deb", "appimage", ...); empty when it was not.
    std::string package_kind;
    Icon default_icon;
    // Embedded local pages by path ("/index.html"), each a brotli stream.
    std::map<std::string, std::vector<std::uint8_t>> embedded_pages;
    bool global_api = true;
    acl::AccessTables access;
};

// Answers the application's own commands. Returns false for a name it does not know; the request
// is then dropped and the bridge answers "Command {} not found".
using CommandHandler = std::function<bool(Request)>;

class AppHandle;
using SetupFn = std::function<std::expected<void, std::string>(AppHandle&)>;

// Handle to the running application, for commands and the setup step.
class AppHandle {
  public:
    // Registers state of type T; the first registration of a type wins. Returns false when the
    // type was already registered (the new instance is discarded).
    template <typename T>
    bool manage(std::unique_ptr<T> value) {
        std::lock_guard lock(mu_);
        auto [it, fresh] = state_.try_emplace(std::type_index(typeid(T)));
        if (!fresh) return false;
        it->second =
            std::shared_ptr<void>(value.release(), [](void* p) { delete static_cast<T*>(p); });
        return true;
    }
    // The registered state of type T, or nullptr.
    template <typename T>
    T* state() const {
        std::lock_guard lock(mu_);
        auto it = state_.find(std::type_index(typeid(T)));
        return it == state_.end() ? nullptr : static_cast<T*>(it->second.get());
    }
    // Ends the event loop; the process then exits with this status.
    void exit(int status) const;
    const AppConfig& config() const { return config_; }

  private:
    friend class App;
    explicit AppHandle(const AppConfig& config) : config_(config) {}
    const AppConfig& config_;
    mutable std::mutex mu_;
    std::map<std::type_index, std::shared_ptr<void>> state_;
};

// The framework's page-side API script (defines the global page object), as shipped; the
// invoke key of the run is filled in when it is injected.
[[nodiscard]] std::string_view page_api_script_source() noexcept;

// The running application's handle; valid once App::build has succeeded.
AppHandle& app_handle();

class App {
  public:
    // Starts the windowing layer and registers the bridge, the asset scheme and the standard
    // command sets. Fails with a description when any of that cannot be done.
    [[nodiscard]] static std::expected<App, std::string> build(AppConfig config,
                                                               CommandHandler handler,
                                                               SetupFn setup);
    // Runs the event loop until the last window closes, then exits the process with status 0.
    [[noreturn]] void run();
};

}  // namespace fw
