#pragma once
// One page command on its way through the shell: what was asked, by whom, and the one-shot
// channel for its answer.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "json.h"
#include "window.h"

namespace fw {

// Either the page's JSON argument object or a raw byte body.
using Payload = std::variant<Json, std::vector<std::uint8_t>>;

// What the bridge sends back: a value that resolves the page's promise, or a rejection text.
struct Answer {
    bool ok = true;
    Json value;  // the rejection text as a JSON string when !ok
    static Answer resolve(Json v) { return {true, std::move(v)}; }
    static Answer reject(std::string text) { return {false, Json(std::move(text))}; }
};

// Takes exactly one answer for a call; later answers are ignored. Copies share the one slot.
// Any thread may answer; delivery to the page happens on the event-loop thread.
class Responder {
public:
    using Sink = std::function<void(Answer)>;
    Responder() = default;
    explicit Responder(Sink sink);

    void resolve(Json value) const { answer(Answer::resolve(std::move(value))); }
    void reject(std::string text) const { answer(Answer::reject(std::move(text))); }
    void answer(Answer a) const;
    [[nodiscard]] bool answered() const noexcept;

private:
    struct Slot {
        Sink sink;
        std::atomic<bool> used{false};
    };
    std::shared_ptr<Slot> slot_;
};

struct Request {
    std::string command;
    Payload payload;
    Window window;       // the calling web view's window
    std::string origin;  // the calling document's origin
    Responder responder;
    // Set when the body was meant as JSON but is not; the call is then refused after the
    // access check, and no command sees it.
    std::string payload_error;
};

}  // namespace fw
