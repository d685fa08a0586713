#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace velmo::linux_desktop {

// The real desktop: AT-SPI over D-Bus, X11, GLib and GTK. Must be created on
// the thread that will run the main loop.
std::unique_ptr<Platform> makeLinuxPlatform();

// Switches on what the session lacks for applications to publish their
// accessibility trees; one sentence per change, for the log.
std::vector<std::string> prepareSessionAccessibility();

// What serves the desktop, chosen when the platform was made: for the log
// (nothing for X11, which the log never had to name), and, when nothing can
// serve it (a Wayland session without GNOME Shell and the service's
// extension), what is missing, for every refused answer.
struct DesktopServed {
    std::optional<std::string> description;
    std::optional<std::string> shortfall;
};
DesktopServed desktopServed();

}  // namespace velmo::linux_desktop
