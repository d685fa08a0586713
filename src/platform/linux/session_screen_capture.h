#pragma once

// The screen capture of the session the process runs in: on a Wayland
// session the compositor's screen-cast stream (an X server there holds only
// Xwayland's windows), else the X display's; none without either.

#include <memory>

#include "platform/screen_capture.h"

namespace velmo::linux_desktop {

std::unique_ptr<ScreenCapture> makeSessionScreenCapture();

}  // namespace velmo::linux_desktop
