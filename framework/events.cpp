/*
 * Keeps, for each window, a table of handler ids by event name, and sends events to pages by
 * evaluating a script in their web views. An emit call turns its payload into JSON text, moves to
 * the main thread, walks the windows and hands each one's ids for that event to
 * deliver_event_text. The built-in commands registered at the end let pages fill and empty their
 * own window's table and emit events themselves. The table's two counters must change together
 * with its map, since the limits are checked against them.
 */
#include "events.h"

#include "args.h"
#include "detail.h"
#include "main_thread.h"

namespace fw {
namespace {

void deliver(detail::WindowCore& core, const std::string& event, const std::string& payload) {
    auto it = core.event_handlers.by_event.find(event);
    if (it == core.event_handlers.by_event.end()) return;
    detail::deliver_event_text(core, event, payload, it->second);
}

// Without a label every live window is tried. The lambda owns its three strings, so a posted run
// does not depend on the caller's stack.
void emit_on_main(std::optional<std::string> label, std::string event, std::string payload) {
    auto run = [label = std::move(label), event = std::move(event), payload = std::move(payload)] {
        for (auto& w : all_windows()) {
            if (label && w.label() != *label) continue;
            if (w.alive()) deliver(*detail::core_of(w), event, payload);
        }
    };
    // On the main thread delivery happens before emit returns; from any other thread it is queued.
    if (on_main_thread())
        run();
    else
        (void)post_to_main(std::move(run));
}

std::expected<std::string, std::string> event_name(const Request& r) {
    auto name = args::required_string(r, "event");
    if (!name) return name;
    if (name->empty()) return std::unexpected(std::string("event name must not be empty"));
    return name;
}

}  // namespace

// The payload is serialised on the calling thread, so only text crosses to the main thread.
void emit(std::string event, Json payload) {
    emit_on_main(std::nullopt, std::move(event), to_json_text(payload));
}

void emit_text(std::string event, std::string payload_text) {
    emit_on_main(std::nullopt, std::move(event), std::move(payload_text));
}

void emit_to(std::string label, std::string event, Json payload) {
    emit_on_main(std::move(label), std::move(event), to_json_text(payload));
}

namespace detail {

// An id already listed under the event succeeds before the limits are checked, so repeating a
// listen works even when the table is full and counts nothing twice.
std::expected<void, std::string> add_listener(ListenerTable& table, const std::string& event,
                                              std::uint64_t id) {
    auto it = table.by_event.find(event);
    if (it != table.by_event.end() && it->second.contains(id)) return {};
    // A name's bytes count once, with its first handler: the first id for "ready" adds 5, a second
    // id adds 0.
    const size_t name_bytes = it == table.by_event.end() ? event.size() : 0;
    if (table.handlers >= LISTENERS_PER_DOCUMENT ||
        table.name_bytes + name_bytes > LISTENER_NAME_BYTES) {
        return std::unexpected("too many event listeners: a document may hold " +
                               std::to_string(LISTENERS_PER_DOCUMENT) + ", with " +
                               std::to_string(LISTENER_NAME_BYTES >> 10) +
                               " KiB of event names in all");
    }
    // The entry is created only after the limits have passed, so a refusal leaves no empty set
    // behind.
    if (it == table.by_event.end())
        it = table.by_event.emplace(event, std::set<std::uint64_t>{}).first;
    it->second.insert(id);
    ++table.handlers;
    table.name_bytes += name_bytes;
    return {};
}

void remove_listener(ListenerTable& table, std::string_view event, std::uint64_t id) {
    auto it = table.by_event.find(event);
    // An unknown event or id returns here, before the counters could drop for something that was
    // never counted.
    if (it == table.by_event.end() || it->second.erase(id) == 0) return;
    --table.handlers;
    if (it->second.empty()) {
        // The size is read before the erase, which destroys the key.
        table.name_bytes -= it->first.size();
        table.by_event.erase(it);
    }
}

void clear_listeners(ListenerTable& table) {
    table.by_event.clear();
    table.handlers = 0;
    table.name_bytes = 0;
}

void deliver_event(WindowCore& core, const std::string& event, const Json& payload,
                   const std::set<std::uint64_t>& ids) {
    deliver_event_text(core, event, to_json_text(payload), ids);
}

// For event "tick", ids 3 and 7 and payload {"n":1}, the message is
// {"event":"tick","handlers":[3,7],"payload":{"n":1}}. The payload text is inserted unchecked, so
// it must already be one valid JSON value.
void deliver_event_text(WindowCore& core, const std::string& event, const std::string& payload_text,
                        const std::set<std::uint64_t>& ids) {
    if (ids.empty() || !core.view) return;
    // Put together as text so that the payload's keys keep the order they were written in.
    const std::string message = "{\"event\":" + to_json_text(Json(event)) +
                                ",\"handlers\":" + to_json_text(Json(ids)) +
                                ",\"payload\":" + payload_text + "}";
    // The page parses the message as JSON text: evaluated as a script literal, a payload key
    // such as "__proto__" would set the prototype instead of an own key. The text goes in as
    // a JSON string literal (ASCII, so U+2028/U+2029 are escaped too), a valid script string.
    std::string script = "window.__SHELL_INTERNALS__&&window.__SHELL_INTERNALS__.dispatch(" +
                         to_json_text(Json(message), true) + ")";
    // The length -1 means the script ends at its NUL. With no callback, a script error in the page
    // is not reported here.
    webkit_web_view_evaluate_javascript(core.view, script.c_str(), -1, nullptr, nullptr, nullptr,
                                        nullptr, nullptr);
}

void register_event_set() {
    // Resolves with the page's own handler id, the number event.unlisten later takes as "eventId".
    register_builtin("event.listen", [](Request r) {
        auto name = event_name(r);
        if (!name) return r.responder.reject(name.error());
        auto id = args::required_u64(r, "handler");
        if (!id) return r.responder.reject(id.error());
        if (!r.window.alive()) return r.responder.reject("window is closed");
        if (auto added =
                detail::add_listener(detail::core_of(r.window)->event_handlers, *name, *id);
            !added)
            return r.responder.reject(added.error());
        r.responder.resolve(*id);
    });
    // A closed window, a missing id or an unknown listener still resolves with null, so
    // unlistening twice is harmless.
    register_builtin("event.unlisten", [](Request r) {
        auto name = event_name(r);
        if (!name) return r.responder.reject(name.error());
        auto id = args::optional_u64(r, "eventId");
        if (!id) return r.responder.reject(id.error());
        if (r.window.alive() && *id)
            detail::remove_listener(detail::core_of(r.window)->event_handlers, *name, **id);
        r.responder.resolve(nullptr);
    });
    // An absent payload reaches the listeners as null. The sending window gets the event too if it
    // listens.
    register_builtin("event.emit", [](Request r) {
        auto name = event_name(r);
        if (!name) return r.responder.reject(name.error());
        auto payload = args::optional_json(r, "payload");
        if (!payload) return r.responder.reject(payload.error());
        emit(*name, payload->value_or(nullptr));
        r.responder.resolve(nullptr);
    });
    // A label that matches no window is no error: the command still resolves with null.
    register_builtin("event.emit_to", [](Request r) {
        auto target = args::required_string(r, "target");
        if (!target) return r.responder.reject(target.error());
        auto name = event_name(r);
        if (!name) return r.responder.reject(name.error());
        auto payload = args::optional_json(r, "payload");
        if (!payload) return r.responder.reject(payload.error());
        emit_to(*target, *name, payload->value_or(nullptr));
        r.responder.resolve(nullptr);
    });
}

}  // namespace detail
}  // namespace fw
