#include "platform/linux/wayland/gnome/idle/mutter_idle_monitor.h"

#include "platform/linux/glib/session_bus.h"

namespace velmo::linux_desktop {

namespace {

// Asked before every foreground input; a compositor that takes longer is
// hung, and the input would not arrive either.
constexpr int callTimeoutMilliseconds = 1000;

}  // namespace

MutterIdleMonitor::MutterIdleMonitor() = default;
MutterIdleMonitor::~MutterIdleMonitor() = default;

std::optional<double> MutterIdleMonitor::idleSeconds() {
    std::lock_guard lock(mutex_);
    if (!connection_ || g_dbus_connection_is_closed(connection_.get())) {
        connection_.reset();
        if (auto address = sessionBusAddress()) connection_ = connectToBus(*address);
    }
    if (!connection_) return std::nullopt;
    VariantHandle reply(g_dbus_connection_call_sync(connection_.get(), "org.gnome.Mutter.IdleMonitor", "/org/gnome/Mutter/IdleMonitor/Core",
                                                    "org.gnome.Mutter.IdleMonitor", "GetIdletime", nullptr, G_VARIANT_TYPE("(t)"),
                                                    G_DBUS_CALL_FLAGS_NO_AUTO_START, callTimeoutMilliseconds, nullptr, nullptr));
    if (!reply) return std::nullopt;
    guint64 milliseconds = 0;
    g_variant_get(reply.get(), "(t)", &milliseconds);
    return static_cast<double>(milliseconds) / 1000.0;
}

}  // namespace velmo::linux_desktop
