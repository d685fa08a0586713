#pragma once

#include <memory>

#include "platform/platform.h"

namespace velmo::linux_desktop {

// The real desktop: AT-SPI over D-Bus, X11, GLib and GTK. Must be created on
// the thread that will run the main loop.
std::unique_ptr<Platform> makeLinuxPlatform();

}  // namespace velmo::linux_desktop
