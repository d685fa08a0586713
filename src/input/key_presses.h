#pragma once

// Key presses aimed at one process or at the whole session, shared by the
// text and hotkey operations and the element value fallback.

#include <sys/types.h>

#include <optional>

#include "platform/event_posting.h"

namespace velmo {

// Down, then up (the up without text); false when either could not be sent.
// To the process when one is given, else session-wide.
bool postKeyPress(std::optional<pid_t> targetPid, const KeyEvent& down);

// Held for as long as one request types: on every way out, thrown errors
// included, the keyboard is given back as the person had it.
class KeyboardUse {
public:
    KeyboardUse() = default;
    ~KeyboardUse();
    KeyboardUse(const KeyboardUse&) = delete;
    KeyboardUse& operator=(const KeyboardUse&) = delete;
};

// Throws targetIntercepted "Foreground input target changed; no further
// input was sent." unless the process (when given) is frontmost.
void requireFrontmost(std::optional<pid_t> targetPid);

}  // namespace velmo
