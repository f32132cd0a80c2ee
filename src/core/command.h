#pragma once
// The record each feature exports for its page commands, and the answer helper they share.

#include <expected>
#include <string>
#include <string_view>
#include <type_traits>

#include "request.h"

namespace velun::core {

// Where a command's body runs. A body that waits (for a child process, a file, the secret
// store) on the event-loop thread holds up every window while it waits; a body on an async
// worker hands any long wait to the blocking pool and answers from that job's end.
enum class Runs {
    EventLoopThread,  // at once, in the bridge's callback
    AsyncWorker,      // as a task on one of the few async workers
};

using CommandBody = void (*)(fw::Request&);

struct Command {
    std::string_view name;
    Runs runs;
    CommandBody body;
};

// Answers through the responder: the value (null for void), or the failure as the rejection.
template <typename T>
void answer(fw::Request& r, const std::expected<T, std::string>& result) {
    if (!result) return r.responder.reject(result.error());
    if constexpr (std::is_void_v<T>)
        r.responder.resolve(nullptr);
    else
        r.responder.resolve(*result);
}

}  // namespace velun::core
