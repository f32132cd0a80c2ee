#pragma once
// Events from the shell to the pages that listen for them.

#include <string>

#include "json.h"

namespace fw {

// Delivers to every page that listened to the event; any thread.
void emit(std::string event, Json payload);
// As emit, with a payload that is already JSON text (its keys keep their order); the text
// must be one valid JSON value.
void emit_text(std::string event, std::string payload_text);
// Delivers only to the window with this label.
void emit_to(std::string label, std::string event, Json payload);

}  // namespace fw
