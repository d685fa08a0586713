#pragma once

// Mutter's idle monitor on the session bus (org.gnome.Mutter.IdleMonitor):
// how long ago the compositor last received input of any device.

#include <gio/gio.h>

#include <mutex>
#include <optional>

#include "platform/linux/glib/handles.h"

namespace velmo::linux_desktop {

class MutterIdleMonitor {
public:
    MutterIdleMonitor();
    ~MutterIdleMonitor();

    MutterIdleMonitor(const MutterIdleMonitor&) = delete;
    MutterIdleMonitor& operator=(const MutterIdleMonitor&) = delete;

    // Seconds since the compositor's last input; none when it does not answer.
    std::optional<double> idleSeconds();

private:
    std::mutex mutex_;
    GObjectHandle<GDBusConnection> connection_;
};

}  // namespace velmo::linux_desktop
