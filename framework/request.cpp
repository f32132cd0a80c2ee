#include "request.h"

#include <exception>

namespace fw {

Responder::Responder(Sink sink) : slot_(std::make_shared<Slot>()) { slot_->sink = std::move(sink); }

Responder::Responder(Sink sink, std::string command) : slot_(std::make_shared<Slot>()) {
    slot_->sink = std::move(sink);
    slot_->command = std::move(command);
    slot_->reject_when_dropped = true;
}

Responder::Slot::~Slot() {
    if (!reject_when_dropped || used.load() || !sink) return;
    // The sink posts to the event-loop thread itself when it must; a sink that throws has
    // nowhere to report to here.
    try {
        sink(Answer::reject(unanswered_text(command)));
    } catch (...) {
    }
}

void Responder::answer(Answer a) const {
    if (!slot_ || slot_->used.exchange(true)) return;
    auto sink = std::move(slot_->sink);
    if (sink) sink(std::move(a));
}

bool Responder::answered() const noexcept { return slot_ && slot_->used.load(); }

std::string unanswered_text(std::string_view command) {
    return "command " + std::string(command) + " ended without an answer";
}

namespace {

template <typename Body>
void guarded(Request& r, const Body& body) noexcept {
    // Kept apart from the request: the body may move the request's responder away and throw.
    Responder responder = r.responder;
    std::string name = r.command;
    try {
        body(r);
    } catch (const std::exception& e) {
        try {
            responder.reject("command " + name + " failed: " + e.what());
        } catch (...) {
        }
    } catch (...) {
        try {
            responder.reject("command " + name + " failed");
        } catch (...) {
        }
    }
}

}  // namespace

void run_guarded(Request& r, void (*body)(Request&)) noexcept { guarded(r, body); }

void run_guarded(Request& r, const std::function<void(Request&)>& body) noexcept {
    guarded(r, body);
}

}  // namespace fw
