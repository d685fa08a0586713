#include "platform/linux/session_screen_capture.h"

#include <cstdlib>
#include <string>

#include "platform/linux/wayland/gnome/capture/screen_cast_capture.h"
#include "platform/linux/wayland/gnome/session/desktop_backend.h"
#include "platform/linux/x11/capture/screen_capture.h"

namespace velmo::linux_desktop {

namespace {

std::string environmentValue(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

}  // namespace

std::unique_ptr<ScreenCapture> makeSessionScreenCapture() {
    if (isWaylandSession(environmentValue("XDG_SESSION_TYPE"), environmentValue("WAYLAND_DISPLAY"))) return std::make_unique<ScreenCastCapture>();
    if (!environmentValue("DISPLAY").empty()) return std::make_unique<X11ScreenCapture>();
    return nullptr;
}

}  // namespace velmo::linux_desktop
