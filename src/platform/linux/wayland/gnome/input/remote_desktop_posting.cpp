#include "platform/linux/wayland/gnome/input/remote_desktop_posting.h"

#include <chrono>
#include <cmath>
#include <limits>
#include <thread>
#include <optional>

#include "platform/linux/x11/input/keysyms.h"

namespace velmo::linux_desktop {

namespace {

// linux/input-event-codes.h
constexpr std::int32_t leftButton = 0x110;   // BTN_LEFT
constexpr std::int32_t rightButton = 0x111;  // BTN_RIGHT

struct ButtonAction {
    std::optional<std::int32_t> button;  // none for a pointer move
    bool press = false;
};

ButtonAction buttonAction(MouseEventType type) {
    ButtonChange change = buttonChangeOf(type);
    if (!change.button) return {};
    return {*change.button == MouseButton::left ? leftButton : rightButton, change.press};
}

// A motion reaches the shell within a frame or two.
constexpr std::chrono::milliseconds pointerArrivalLimit{200};
constexpr std::chrono::milliseconds pointerPollInterval{4};

}  // namespace

RemoteDesktopPosting::RemoteDesktopPosting(std::shared_ptr<ClientWindowList> windows, PointerReading pointer)
    : windows_(std::move(windows)), pointer_(std::move(pointer)) {}

void RemoteDesktopPosting::awaitPointerAt(Point point) {
    auto deadline = std::chrono::steady_clock::now() + pointerArrivalLimit;
    auto arrived = [&] {
        auto at = pointer_ ? pointer_() : std::nullopt;
        // No answer is nothing to wait for.
        return !at || (std::lround(at->x) == std::lround(point.x) && std::lround(at->y) == std::lround(point.y));
    };
    while (!arrived() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(pointerPollInterval);
}

RemoteDesktopPosting::~RemoteDesktopPosting() { releaseHeldInput(); }

bool RemoteDesktopPosting::postMouseEvent(const MouseEvent& event) {
    std::lock_guard lock(mutex_);
    if (released_ || !session_.movePointer(event.point.x, event.point.y)) return false;
    bool moved = !lastPoint_ || lastPoint_->x != event.point.x || lastPoint_->y != event.point.y;
    lastPoint_ = event.point;
    ButtonAction action = buttonAction(event.type);
    if (!action.button) return true;
    if (action.press && moved) awaitPointerAt(event.point);
    if (!session_.button(*action.button, action.press)) return false;
    if (action.press) heldButtons_.insert(*action.button);
    else heldButtons_.erase(*action.button);
    return true;
}

bool RemoteDesktopPosting::postKeyEvent(const KeyEvent& event) {
    std::lock_guard lock(mutex_);
    return !released_ && postKey(event);
}

bool RemoteDesktopPosting::postKeyEventToProcess(pid_t pid, const KeyEvent& event) {
    std::lock_guard lock(mutex_);
    if (released_) return false;
    // Only presses are aimed; a key-up lets go of what a press held,
    // wherever the focus went meanwhile.
    if (event.keyDown && windows_->frontmostPid() != pid) return false;
    return postKey(event);
}

bool RemoteDesktopPosting::postKey(const KeyEvent& event) {
    if (event.keyDown && !event.text.empty()) return typeText(event.text);
    if (event.keyDown) return pressVirtualKey(event);
    return releaseVirtualKey(event.virtualKey);
}

bool RemoteDesktopPosting::pressVirtualKey(const KeyEvent& event) {
    auto keysym = keysymForVirtualKey(event.virtualKey);
    if (!keysym || heldKeys_.contains(event.virtualKey)) return false;
    std::vector<std::uint32_t> pressed;
    if (event.flags & commandModifierFlag) pressed.push_back(controlKeysym);
    if (event.flags & shiftModifierFlag) pressed.push_back(shiftKeysym);
    pressed.push_back(*keysym);
    auto& held = heldKeys_[event.virtualKey];
    for (std::uint32_t sym : pressed) {
        if (!session_.keysym(sym, true)) {
            // A press that failed half way must not leave a modifier down.
            releaseVirtualKey(event.virtualKey);
            return false;
        }
        held.push_back(sym);
    }
    return true;
}

// A key-up whose down typed text, or was never posted, has nothing to release.
bool RemoteDesktopPosting::releaseVirtualKey(std::uint16_t virtualKey) {
    auto found = heldKeys_.find(virtualKey);
    if (found == heldKeys_.end()) return true;
    std::vector<std::uint32_t> held = std::move(found->second);
    heldKeys_.erase(found);
    bool released = true;
    for (auto sym = held.rbegin(); sym != held.rend(); ++sym) released = session_.keysym(*sym, false) && released;
    return released;
}

bool RemoteDesktopPosting::typeText(const std::string& text) {
    std::vector<std::uint32_t> keysyms;
    for (char32_t scalar : utf8Scalars(text)) {
        auto keysym = keymap_.keysymTyping(scalar, keysymForScalar(scalar));
        if (!keysym) return false;
        keysyms.push_back(*keysym);
    }
    for (std::uint32_t keysym : keysyms) {
        if (!session_.keysym(keysym, true) || !session_.keysym(keysym, false)) return false;
    }
    return true;
}

double RemoteDesktopPosting::secondsSinceLastInput(InputEventKind) { return std::numeric_limits<double>::infinity(); }

void RemoteDesktopPosting::releaseHeld() {
    for (auto& [virtualKey, held] : heldKeys_) {
        for (auto sym = held.rbegin(); sym != held.rend(); ++sym) (void)session_.keysym(*sym, false);
    }
    heldKeys_.clear();
    for (std::int32_t button : heldButtons_) (void)session_.button(button, false);
    heldButtons_.clear();
}

void RemoteDesktopPosting::releaseHeldInput() {
    std::lock_guard lock(mutex_);
    releaseHeld();
    released_ = true;
}

}  // namespace velmo::linux_desktop
