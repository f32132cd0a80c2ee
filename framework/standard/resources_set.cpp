// The `resources` set: resources the framework keeps for a page, closed by the page.

#include <map>

#include "args.h"
#include "sets.h"
#include "standard/standard.h"

namespace fw {
namespace {

using detail::WindowCore;

// Per window; a window's resources go with it. Event-loop thread only.
std::map<std::weak_ptr<WindowCore>, std::map<resources::Id, std::shared_ptr<void>>,
         std::owner_less<>>&
tables() {
    static std::map<std::weak_ptr<WindowCore>, std::map<resources::Id, std::shared_ptr<void>>,
                    std::owner_less<>>
        m;
    return m;
}

void drop_closed_windows() {
    std::erase_if(tables(), [](const auto& entry) {
        auto core = entry.first.lock();
        return !core || !core->alive.load();
    });
}

}  // namespace

namespace resources {

Id add(const Window& w, std::shared_ptr<void> resource) {
    static Id next = 0;
    drop_closed_windows();
    Id id = ++next;
    if (w.alive()) tables()[detail::core_of(w)].emplace(id, std::move(resource));
    return id;
}

bool close(const Window& w, Id id) {
    drop_closed_windows();
    auto t = tables().find(detail::core_of(w));
    if (t == tables().end()) return false;
    return t->second.erase(id) == 1;
}

}  // namespace resources

namespace detail {

void register_resources_set() {
    standard::add_command("resources", "close", [](Request r) {
        auto rid = args::required_u64(r, "rid");
        if (!rid) return r.responder.reject(rid.error());
        if (!resources::close(r.window, *rid)) {
            return r.responder.reject("no resource with the id " + std::to_string(*rid));
        }
        r.responder.resolve(nullptr);
    });
}

}  // namespace detail
}  // namespace fw
