#include "platform/linux/x11/input/event_posting.h"

#include <xcb/xcb.h>

#include "platform/linux/x11/input/idle.h"
#include "platform/linux/x11/input/keysyms.h"
#include "platform/linux/x11/input/requests.h"

namespace velmo::linux_desktop {

namespace {

// X numbers the buttons 1 left, 2 middle, 3 right.
constexpr std::uint8_t leftButton = 1;
constexpr std::uint8_t rightButton = 3;

struct ButtonAction {
    std::optional<std::uint8_t> button;  // none for a pointer move
    bool press = false;
};

ButtonAction buttonAction(MouseEventType type) {
    ButtonChange change = buttonChangeOf(type);
    if (!change.button) return {};
    return {*change.button == MouseButton::left ? leftButton : rightButton, change.press};
}

}  // namespace

X11EventPosting::~X11EventPosting() {
    std::lock_guard lock(mutex_);
    releaseHeld();
    if (xcb_connection_t* connection = connection_.live(); connection && keymapGeneration_ == connection_.generation()) keymap_.unbindAll(connection);
}

void X11EventPosting::releaseHeldInput() {
    std::lock_guard lock(mutex_);
    released_ = true;
    releaseHeld();
    // Keycodes bound for a request cut short are the person's empty keys.
    if (xcb_connection_t* connection = connection_.live(); connection && keymapGeneration_ == connection_.generation()) {
        keymap_.unbindWhenDecoded(connection);
    }
}

// Released where the pointer is: a drag cut short ends there.
void X11EventPosting::releaseHeld() {
    if (heldKeys_.empty() && heldButtons_.empty()) return;
    xcb_connection_t* connection = connection_.live();
    if (!connection) return;
    while (!heldKeys_.empty()) releaseVirtualKey(connection, heldKeys_.begin()->first);
    for (std::uint8_t button : heldButtons_) fakeButton(connection, button, false);
    heldButtons_.clear();
    roundTrip(connection);
}

// A new connection may see another map: the spare keycodes found on the old
// one mean nothing there.
xcb_connection_t* X11EventPosting::inputConnection() {
    if (released_) return nullptr;
    xcb_connection_t* connection = connection_.live();
    if (!connection || !connection_.hasXTest()) return nullptr;
    if (keymapGeneration_ != connection_.generation()) {
        keymap_.reset();
        windowManagerSync_.reset();
        heldKeys_.clear();
        keymapGeneration_ = connection_.generation();
    }
    keymap_.noteServerEvents(connection);
    return connection;
}

bool X11EventPosting::postMouseEvent(const MouseEvent& event) {
    std::lock_guard lock(mutex_);
    xcb_connection_t* connection = inputConnection();
    if (!connection || !fakeMotion(connection, connection_.rootWindow(), event.point.x, event.point.y)) return false;
    ButtonAction action = buttonAction(event.type);
    if (action.button && !fakeButton(connection, *action.button, action.press)) return false;
    if (action.button && action.press) heldButtons_.insert(*action.button);
    if (action.button && !action.press) heldButtons_.erase(*action.button);
    if (action.button && windowManagerSync_.await(connection, connection_.rootWindow())) keymap_.invalidate();
    return roundTrip(connection);
}

bool X11EventPosting::postKeyEvent(const KeyEvent& event) {
    std::lock_guard lock(mutex_);
    xcb_connection_t* connection = inputConnection();
    return connection && postKey(connection, event);
}

bool X11EventPosting::postKeyEventToProcess(pid_t pid, const KeyEvent& event) {
    std::lock_guard lock(mutex_);
    xcb_connection_t* connection = inputConnection();
    if (!connection) return false;
    // Only presses are aimed. A key-up either lets go of a key this backend
    // holds, which must happen wherever the focus went meanwhile (a key left
    // down on the server would repeat, or hold Control, for whatever the
    // user does next), or has nothing to release.
    if (event.keyDown && windows_.frontmostPid() != pid) return false;
    return postKey(connection, event);
}

bool X11EventPosting::postKey(xcb_connection_t* connection, const KeyEvent& event) {
    bool posted = true;
    // Text takes precedence over the virtual key and the flags, and leaves no entry in heldKeys_.
    if (event.keyDown && !event.text.empty()) posted = typeText(connection, event.text);
    else if (event.keyDown) posted = pressVirtualKey(connection, event);
    else posted = releaseVirtualKey(connection, event.virtualKey);
    return posted && roundTrip(connection);
}

bool X11EventPosting::pressVirtualKey(xcb_connection_t* connection, const KeyEvent& event) {
    auto keysym = keysymForVirtualKey(event.virtualKey);
    if (!keysym || heldKeys_.contains(event.virtualKey)) return false;
    // With a modifier the key is pressed as a person presses it, in any
    // group: Shift+A on a Cyrillic group gives what that key gives there.
    bool withModifier = event.flags & (commandModifierFlag | shiftModifierFlag);
    auto stroke = withModifier ? keymap_.shortcutStrokeFor(connection, *keysym) : keymap_.strokeFor(connection, *keysym);
    if (!stroke) return false;
    HeldKey held{stroke->keycode, {}, {}};
    if (stroke->shifted || (event.flags & shiftModifierFlag)) {
        auto shift = keymap_.find(connection, shiftKeysym);
        if (!shift) return false;
        held.shift = shift->keycode;
    }
    if (event.flags & commandModifierFlag) {
        auto control = keymap_.find(connection, controlKeysym);
        if (!control) return false;
        held.control = control->keycode;
    }
    heldKeys_[event.virtualKey] = held;
    bool pressed = (!held.control || fakeKey(connection, *held.control, true)) && (!held.shift || fakeKey(connection, *held.shift, true)) &&
                   fakeKey(connection, held.keycode, true);
    // A press that failed half way must not leave a modifier down.
    if (!pressed) releaseVirtualKey(connection, event.virtualKey);
    return pressed;
}

// A key-up whose down typed text, or was never posted, has nothing to release.
bool X11EventPosting::releaseVirtualKey(xcb_connection_t* connection, std::uint16_t virtualKey) {
    auto found = heldKeys_.find(virtualKey);
    if (found == heldKeys_.end()) return true;
    HeldKey held = found->second;
    heldKeys_.erase(found);
    bool released = fakeKey(connection, held.keycode, false);
    // The call stands left of && so that the modifier is released even when the key's own release
    // failed.
    if (held.shift) released = fakeKey(connection, *held.shift, false) && released;
    if (held.control) released = fakeKey(connection, *held.control, false) && released;
    return released;
}

// Shift is wrapped around each scalar that needs it: where B is the shifted level of a key, "aB"
// posts a down, a up, Shift down, B down, B up, Shift up. A failure midway leaves the earlier
// scalars typed.
bool X11EventPosting::typeText(xcb_connection_t* connection, const std::string& text) {
    std::optional<KeyStroke> shift = keymap_.find(connection, shiftKeysym);
    for (char32_t scalar : utf8Scalars(text)) {
        auto stroke = keymap_.strokeFor(connection, keysymForScalar(scalar));
        // A map without Shift fails only at the first scalar that needs it.
        if (!stroke || (stroke->shifted && !shift)) return false;
        if (stroke->shifted && !fakeKey(connection, shift->keycode, true)) return false;
        bool typed = fakeKey(connection, stroke->keycode, true) && fakeKey(connection, stroke->keycode, false);
        if (stroke->shifted) typed = fakeKey(connection, shift->keycode, false) && typed;
        if (!typed) return false;
    }
    return true;
}

// Keys still held keep their keycodes; their key-up gives them back when
// the request ends with it.
void X11EventPosting::giveKeyboardBack() {
    std::lock_guard lock(mutex_);
    xcb_connection_t* connection = connection_.live();
    if (!connection || keymapGeneration_ != connection_.generation()) return;
    if (heldKeys_.empty()) keymap_.unbindWhenDecoded(connection);
    // The person may switch group or locks before the next request.
    keymap_.invalidate();
}

// The kind is ignored. The lock is needed because the measure uses the same connection as posting
// and may reopen it.
double X11EventPosting::secondsSinceLastInput(InputEventKind) {
    std::lock_guard lock(mutex_);
    return secondsSincePhysicalInput(connection_);
}

}  // namespace velmo::linux_desktop
