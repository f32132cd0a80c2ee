#pragma once
// One page command on its way through the shell: what was asked, by whom, and the one-shot
// channel for its answer.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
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
    // A responder that stays silent when it is dropped unanswered.
    explicit Responder(Sink sink);
    // The responder of a page's call of `command`: when its last copy goes away unanswered (a
    // command forgot to answer, a task was dropped), the call is rejected with
    // unanswered_text(command), so no promise of the page waits for ever.
    Responder(Sink sink, std::string command);

    void resolve(Json value) const { answer(Answer::resolve(std::move(value))); }
    void reject(std::string text) const { answer(Answer::reject(std::move(text))); }
    void answer(Answer a) const;
    [[nodiscard]] bool answered() const noexcept;

  private:
    struct Slot {
        Sink sink;
        std::string command;
        bool reject_when_dropped = false;
        std::atomic<bool> used{false};
        ~Slot();
    };
    std::shared_ptr<Slot> slot_;
};

struct Request {
    std::string command;
    Payload payload;
    Window window;  // the calling web view's window
    // Who called, as the call carried it when it arrived; nothing changes them afterwards, so a
    // queued body judges its caller by them and not by what the window shows by then.
    std::string origin;   // the calling document's own origin ("null" when opaque)
    std::string address;  // the calling document's address
    Responder responder;
    // Set when the body was meant as JSON but is not; the call is then refused after the
    // access check, and no command sees it.
    std::string payload_error;
};

// The rejection of a call whose responder was dropped unanswered.
[[nodiscard]] std::string unanswered_text(std::string_view command);

// Runs a command's body; an exception it throws becomes the call's rejection
// ("command NAME failed: WHAT") instead of ending the process. For the bridge and for any
// dispatcher that runs bodies itself (on the event-loop thread or on a worker).
void run_guarded(Request& r, void (*body)(Request&)) noexcept;
void run_guarded(Request& r, const std::function<void(Request&)>& body) noexcept;

}  // namespace fw
