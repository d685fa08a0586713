#pragma once

// The applications' top-level windows as a task list shows them, and the
// requests that bring one to the front: the window manager's client list on
// X11, the compositor's windows on Wayland (GNOME Shell through the
// service's extension).

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velmo::linux_desktop {

// An X window id on X11, Mutter's window id under GNOME Shell.
using WindowId = std::uint64_t;

struct ClientWindow {
    WindowId window = 0;
    pid_t pid = 0;
    // The two strings of WM_CLASS (the instance name and the class name);
    // on Wayland both are the application's id.
    std::optional<std::string> instanceName;
    std::optional<std::string> className;
    // Read only when asked for (WindowDetail::withTitles).
    std::optional<std::string> title;
};

enum class WindowOrder {
    mapping,      // the order the windows were mapped in: oldest first
    topmostFirst, // the stacking order, the window in front first
};

enum class WindowDetail {
    classes,     // the class names only
    withTitles,  // and the title
};

class ClientWindowList {
public:
    virtual ~ClientWindowList() = default;

    // Client windows that name their process; empty when the window system cannot be asked.
    virtual std::vector<ClientWindow> clientWindows(WindowOrder order, WindowDetail detail = WindowDetail::classes) = 0;
    // The process of the active window.
    virtual std::optional<pid_t> frontmostPid() = 0;
    // Un-minimises the window, brings it to the front and gives it the focus.
    virtual bool activate(WindowId window) = 0;
    // Shows the window again when it was minimised.
    virtual bool map(WindowId window) = 0;
};

// A desktop whose windows nobody can list (a Wayland compositor that tells
// no client of others' windows).
class UnlistedClientWindows final : public ClientWindowList {
public:
    std::vector<ClientWindow> clientWindows(WindowOrder, WindowDetail) override { return {}; }
    std::optional<pid_t> frontmostPid() override { return std::nullopt; }
    bool activate(WindowId) override { return false; }
    bool map(WindowId) override { return false; }
};

}  // namespace velmo::linux_desktop
