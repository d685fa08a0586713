#pragma once

// Private connections to the user's session bus and to any bus by address.

#include <gio/gio.h>

#include <optional>
#include <string>

#include "platform/linux/glib/handles.h"

namespace velmo::linux_desktop {

// The session bus address, without GLib's fallback of autolaunching a bus
// daemon that would outlive us.
std::optional<std::string> sessionBusAddress();

// A connection made here, unlike the g_bus_get singletons, does not end the
// process when the bus goes away. Null when it cannot connect.
GObjectHandle<GDBusConnection> connectToBus(const std::string& address);

}  // namespace velmo::linux_desktop
