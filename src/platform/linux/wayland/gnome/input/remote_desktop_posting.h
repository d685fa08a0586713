#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

#include "platform/event_posting.h"
#include "platform/linux/wayland/gnome/input/compositor_keymap.h"
#include "platform/linux/wayland/gnome/input/remote_desktop_session.h"
#include "platform/linux/windows/client_windows.h"

namespace velmo::linux_desktop {

// Synthetic input through Mutter's remote-desktop session on GNOME's Wayland
// desktop, which reaches native and Xwayland windows alike.
//
// - A mouse event moves the pointer to its point first, in the primary
//   monitor's stream; buttons are evdev's. A press at a new point waits
//   until the shell has the pointer there: Mutter moves the pointer on its
//   input thread and gives a press to the surface the pointer was over when
//   its main thread took it, so a press right after the first motion into a
//   window went to whatever was under the pointer before.
// - Keys go by keysym, which Mutter types with the key of the active layout
//   that carries it, Shift included. A keysym no key carries Mutter drops
//   silently, so text is checked against the layout first and a scalar it
//   cannot type is refused (nothing sent) instead of lost.
// - The Command flag holds Control, the Shift flag Shift, as on X11.
// - Per-process posting sends a press only while the process has the
//   focused window, as the shell says; key-ups always go out.
// - The idle time is left to the wrapper that reads the compositor's.
class RemoteDesktopPosting final : public EventPosting {
public:
    // Where the shell has the pointer now; none when it does not answer.
    using PointerReading = std::function<std::optional<Point>()>;

    RemoteDesktopPosting(std::shared_ptr<ClientWindowList> windows, PointerReading pointer);
    ~RemoteDesktopPosting() override;

    bool postMouseEvent(const MouseEvent& event) override;
    bool postKeyEvent(const KeyEvent& event) override;
    bool postKeyEventToProcess(pid_t pid, const KeyEvent& event) override;
    // Infinite: the compositor's idle monitor answers instead (CompositorIdlePosting).
    double secondsSinceLastInput(InputEventKind kind) override;
    // Mutter's screen-cast stream, which the pictures come through, asks no
    // one's permission.
    bool screenCaptureAllowed() override { return true; }
    void releaseHeldInput() override;

private:
    bool postKey(const KeyEvent& event);
    bool pressVirtualKey(const KeyEvent& event);
    bool releaseVirtualKey(std::uint16_t virtualKey);
    bool typeText(const std::string& text);
    void releaseHeld();
    void awaitPointerAt(Point point);

    std::mutex mutex_;
    RemoteDesktopSession session_;
    CompositorKeymap keymap_;
    std::shared_ptr<ClientWindowList> windows_;
    PointerReading pointer_;
    std::optional<Point> lastPoint_;
    // The keysyms each held virtual key pressed, in press order.
    std::map<std::uint16_t, std::vector<std::uint32_t>> heldKeys_;
    std::set<std::int32_t> heldButtons_;
    bool released_ = false;
};

}  // namespace velmo::linux_desktop
