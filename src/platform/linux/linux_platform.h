#pragma once

#include <memory>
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

}  // namespace velmo::linux_desktop
