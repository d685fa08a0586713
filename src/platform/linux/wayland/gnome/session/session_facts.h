#pragma once

#include "platform/linux/wayland/gnome/session/desktop_backend.h"

namespace velmo::linux_desktop {

// The facts of the desktop the process runs on: its environment, and on a
// Wayland session what the session bus says of GNOME Shell and of the
// service's extension.
DesktopSessionFacts readDesktopSessionFacts();

}  // namespace velmo::linux_desktop
