/*
 * Works out the session bus address from the environment and opens blocking GDBus connections to a
 * given address.
 */
#include "platform/linux/glib/session_bus.h"

#include <cstdlib>

namespace velmo::linux_desktop {

std::optional<std::string> sessionBusAddress() {
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) return std::string(address);
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
        // A runtime directory of /run/user/1000 gives unix:path=/run/user/1000/bus, provided that
        // socket exists.
        std::string socket = std::string(runtime) + "/bus";
        if (g_file_test(socket.c_str(), G_FILE_TEST_EXISTS)) return "unix:path=" + socket;
    }
    return std::nullopt;
}

GObjectHandle<GDBusConnection> connectToBus(const std::string& address) {
    // The message bus flag makes GDBus send the Hello a bus expects first.
    auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
    return GObjectHandle<GDBusConnection>(g_dbus_connection_new_for_address_sync(address.c_str(), flags, nullptr, nullptr, nullptr));
}

}  // namespace velmo::linux_desktop
