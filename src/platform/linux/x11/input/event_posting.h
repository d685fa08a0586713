#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>

#include "platform/event_posting.h"
#include "platform/linux/x11/client_windows.h"
#include "platform/linux/x11/input/connection.h"
#include "platform/linux/x11/input/keymap.h"
#include "platform/linux/x11/input/window_manager_sync.h"
#include "platform/linux/x11/display.h"

namespace velmo::linux_desktop {

// Synthetic input through XTest on one persistent connection of the
// service's own, and the user's idle time from physical devices only.
//
// - A mouse event first moves the pointer to its point, because X presses
//   buttons wherever the pointer is. X has no click state: a toolkit makes a
//   double click of two presses close in time and place, which is what two
//   down/up pairs back to back are. After each button event the backend
//   waits for the window manager (see X11WindowManagerSync), so that nothing
//   posted later overtakes or loses the click.
// - The Command flag holds Control, the primary shortcut modifier here; the
//   Shift flag holds Shift.
// - A key-down carrying text types each of its scalars (press and release)
//   by keysym; the key-up that follows it has nothing left to release.
// - Per-process posting sends only while that process owns the active
//   window (_NET_ACTIVE_WINDOW, else the input focus) and fails otherwise:
//   X delivers keys to the focus, and XTest cannot aim at a client. Key-ups
//   always go out: they only let go of what a press held.
class X11EventPosting final : public EventPosting {
public:
    X11EventPosting() = default;
    // What is held down is let go of, and spare keycodes bound for text get
    // their empty mapping back.
    ~X11EventPosting() override;
    X11EventPosting(const X11EventPosting&) = delete;
    X11EventPosting& operator=(const X11EventPosting&) = delete;

    bool postMouseEvent(const MouseEvent& event) override;
    bool postKeyEvent(const KeyEvent& event) override;
    bool postKeyEventToProcess(pid_t pid, const KeyEvent& event) override;
    double secondsSinceLastInput(InputEventKind kind) override;
    bool screenCaptureAllowed() override { return captureDisplay_.rootWindowReadable(); }
    // XTest presses outlive the connection that made them: a button or key
    // this process leaves down stays down on the server.
    void releaseHeldInput() override;
    void giveKeyboardBack() override;

private:
    struct HeldKey {
        std::uint8_t keycode = 0;
        std::optional<std::uint8_t> shift;
        std::optional<std::uint8_t> control;
    };

    xcb_connection_t* inputConnection();
    bool postKey(xcb_connection_t* connection, const KeyEvent& event);
    bool pressVirtualKey(xcb_connection_t* connection, const KeyEvent& event);
    bool releaseVirtualKey(xcb_connection_t* connection, std::uint16_t virtualKey);
    bool typeText(xcb_connection_t* connection, const std::string& text);
    void releaseHeld();

    std::mutex mutex_;
    X11InputConnection connection_;
    X11InputKeymap keymap_;
    X11WindowManagerSync windowManagerSync_;
    std::uint64_t keymapGeneration_ = 0;
    std::map<std::uint16_t, HeldKey> heldKeys_;
    std::set<std::uint8_t> heldButtons_;
    bool released_ = false;
    X11ClientWindows windows_;
    XDisplay captureDisplay_;
};

}  // namespace velmo::linux_desktop
