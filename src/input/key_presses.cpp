#include "input/key_presses.h"

#include <string>

#include "input/input_messages.h"
#include "platform/platform.h"
#include "protocol/service_error.h"

namespace velmo {

namespace {

bool post(std::optional<pid_t> targetPid, const KeyEvent& event) {
    EventPosting& events = *platform().events;
    return targetPid ? events.postKeyEventToProcess(*targetPid, event) : events.postKeyEvent(event);
}

}  // namespace

bool postKeyPress(std::optional<pid_t> targetPid, const KeyEvent& down) {
    KeyEvent up = down;
    up.keyDown = false;
    // The text travels with the down event alone.
    up.text.clear();
    // The up event is skipped if the down event fails.
    return post(targetPid, down) && post(targetPid, up);
}

KeyboardUse::~KeyboardUse() { platform().events->giveKeyboardBack(); }

// Without a target there is nothing to compare, so it passes.
void requireFrontmost(std::optional<pid_t> targetPid) {
    if (targetPid && platform().workspace->frontmostApplicationPid() != *targetPid) {
        throw VelmoComputerUseError::targetIntercepted(std::string(input_message::foregroundTargetChanged));
    }
}

}  // namespace velmo
