#pragma once

// Which backend serves the desktop the service was started on. On an X11
// session, X11's. On a Wayland session X11 reaches only Xwayland's clients,
// so X11's backend would see next to nothing without saying so: there GNOME
// Shell with the service's extension serves, and without them the service
// says what is missing at start and in every refused answer.

#include <optional>
#include <string>
#include <string_view>

namespace velmo::linux_desktop {

// GNOME Shell's states of an extension (its ExtensionState).
enum class ShellExtensionState {
    enabled = 1,
    disabled = 2,
    error = 3,
    outOfDate = 4,
    downloading = 5,
    initialized = 6,
    uninstalled = 99,
};

struct DesktopSessionFacts {
    bool wayland = false;
    std::string waylandDisplay;
    bool gnomeShell = false;  // org.gnome.Shell is on the session bus
    // What the running shell says of the extension; none when it knows none
    // (installed after it started, or not at all).
    std::optional<int> extensionState;
    bool extensionInstalled = false;  // in the user's or the system's extension folder
    bool extensionAnswers = false;    // its interface answers on the session bus
};

enum class DesktopBackend { x11, gnomeWayland, unservedWayland };

struct DesktopBackendChoice {
    DesktopBackend backend = DesktopBackend::x11;
    // For the log: what serves the desktop, or why nothing does.
    std::string description;
};

// A Wayland session by its environment: XDG_SESSION_TYPE when it names one,
// else a WAYLAND_DISPLAY.
bool isWaylandSession(std::string_view sessionType, std::string_view waylandDisplay);

DesktopBackendChoice chooseDesktopBackend(const DesktopSessionFacts& facts);

}  // namespace velmo::linux_desktop
