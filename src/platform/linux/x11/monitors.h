#pragma once

// The X screen's monitors through RandR 1.5 (what `xrandr --listmonitors`
// shows), each with the scale the desktop announces to X11 toolkits.

#include <mutex>
#include <string_view>
#include <vector>

#include "platform/monitors.h"

#include "platform/linux/x11/xcb_connection.h"

namespace velmo::linux_desktop {

class X11Monitors final : public Monitors {
public:
    std::vector<Monitor> monitors() override;

private:
    std::mutex mutex_;
    XcbConnection connection_;
};

// The scale an X desktop announces: its Xft.dpi resource (the root's
// RESOURCE_MANAGER, which GNOME and KDE set to 96 per unit of scale) over
// 96; 1 when it announces none. X11 has one such resolution for the whole
// screen; each window's own scale is found from the window itself.
double announcedScale(std::string_view resources);

}  // namespace velmo::linux_desktop
