// The `image` and `menu` sets: registered so that their granted commands get a clear answer,
// which is that this shell has neither.

#include "sets.h"
#include "standard/modules.h"

namespace fw::detail {
namespace {

void refuse_module(const standard::Module& m, std::string text) {
    for (const auto& c : m.commands)
        standard::add_command(m.name, c.name, [text](Request r) { r.responder.reject(text); });
}

}  // namespace

void register_unavailable_sets() {
    for (const auto& m : standard::MODULES) {
        if (m.name == "image") refuse_module(m, "image commands are not available in this shell");
        if (m.name == "menu") refuse_module(m, "menu commands are not available in this shell");
    }
}

}  // namespace fw::detail
