#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

#include "platform/geometry.h"

namespace velmo {

enum class MouseEventType : int {
    leftMouseDown = 1,
    leftMouseUp = 2,
    rightMouseDown = 3,
    rightMouseUp = 4,
    mouseMoved = 5,
    leftMouseDragged = 6,
};

enum class MouseButton : int { left = 0, right = 1 };

// The button a mouse event presses or releases; none for a move or a drag
// step, which move the pointer only.
struct ButtonChange {
    std::optional<MouseButton> button;
    bool press = false;
};

constexpr ButtonChange buttonChangeOf(MouseEventType type) {
    switch (type) {
    case MouseEventType::leftMouseDown: return {MouseButton::left, true};
    case MouseEventType::leftMouseUp: return {MouseButton::left, false};
    case MouseEventType::rightMouseDown: return {MouseButton::right, true};
    case MouseEventType::rightMouseUp: return {MouseButton::right, false};
    case MouseEventType::mouseMoved:
    case MouseEventType::leftMouseDragged: return {};
    }
    return {};
}

// The kinds of physical input whose age the user-idle test asks for.
enum class InputEventKind : int {
    keyDown = 10,
    leftMouseDown = 1,
    rightMouseDown = 3,
    mouseMoved = 5,
};

inline constexpr std::uint64_t commandModifierFlag = 0x100000;
inline constexpr std::uint64_t shiftModifierFlag = 0x20000;

struct MouseEvent {
    MouseEventType type = MouseEventType::mouseMoved;
    Point point;
    MouseButton button = MouseButton::left;
    int clickState = 1;
};

// A key by virtual key code (platform/virtual_keys.h), held with the
// modifiers its flags name, or, when text is set on a key-down, that text
// typed instead of the key's character.
struct KeyEvent {
    std::uint16_t virtualKey = 0;
    bool keyDown = true;
    std::uint64_t flags = 0;
    std::string text;  // UTF-8
};

// Synthetic input. A post that returns false could not create its event and
// sent nothing; a true result says nothing about what the target did.
class EventPosting {
public:
    virtual ~EventPosting() = default;

    virtual bool postMouseEvent(const MouseEvent& event) = 0;
    virtual bool postKeyEvent(const KeyEvent& event) = 0;
    // Delivered only to that process; see the backend for how.
    virtual bool postKeyEventToProcess(pid_t pid, const KeyEvent& event) = 0;

    // Seconds since the person at the machine last gave that kind of input
    // on a physical device; the service's own synthetic events never count.
    virtual double secondsSinceLastInput(InputEventKind kind) = 0;

    // Whether the screen can be read; never prompts.
    virtual bool screenCaptureAllowed() = 0;

    // Lets go of every button and key these posts pressed and did not
    // release yet, and refuses every post after it: for a process on its way
    // out, which must leave nothing held down on the desktop.
    virtual void releaseHeldInput() = 0;

    // Called when a request's keys are all posted and released: whatever the
    // backend changed on the person's keyboard to type them is given back.
    virtual void giveKeyboardBack() {}
};

}  // namespace velmo
