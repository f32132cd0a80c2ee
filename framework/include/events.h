#pragma once
// Events from the shell to the pages that listen for them.

#include <string>

#include "json.h"

namespace fw {

// Delivers to every page that listened to the event; any thread.
void emit(std::string event, Json payload);
// Delivers only to the window with this label.
void emit_to(std::string label, std::string event, Json payload);

}  // namespace fw
