#include "platform/linux/wayland/gnome/session/session_facts.h"

#include <gio/gio.h>

#include <cstdlib>
#include <string>

#include "platform/linux/glib/handles.h"
#include "platform/linux/glib/session_bus.h"
#include "platform/linux/wayland/gnome/shell/shell_windows.h"

namespace velmo::linux_desktop {

namespace {

constexpr int callTimeoutMilliseconds = 2000;

std::string environmentValue(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

bool nameHasOwner(GDBusConnection* connection, const char* name) {
    VariantHandle reply(g_dbus_connection_call_sync(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
                                                    g_variant_new("(s)", name), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE,
                                                    callTimeoutMilliseconds, nullptr, nullptr));
    gboolean owned = FALSE;
    if (reply) g_variant_get(reply.get(), "(b)", &owned);
    return owned;
}

// The shell's state of the extension; none when the shell knows no such
// extension (it answers an empty dictionary).
std::optional<int> extensionState(GDBusConnection* connection) {
    std::string uuid(shell_extension::uuid);
    VariantHandle reply(g_dbus_connection_call_sync(connection, "org.gnome.Shell", "/org/gnome/Shell", "org.gnome.Shell.Extensions", "GetExtensionInfo",
                                                    g_variant_new("(s)", uuid.c_str()), G_VARIANT_TYPE("(a{sv})"), G_DBUS_CALL_FLAGS_NO_AUTO_START,
                                                    callTimeoutMilliseconds, nullptr, nullptr));
    if (!reply) return std::nullopt;
    VariantHandle info(g_variant_get_child_value(reply.get(), 0));
    VariantHandle state(g_variant_lookup_value(info.get(), "state", G_VARIANT_TYPE_DOUBLE));
    if (!state) return std::nullopt;
    return static_cast<int>(g_variant_get_double(state.get()));
}

// Where GNOME Shell looks for extensions: the user's data folder, then the
// system's data folders.
bool extensionInstalled() {
    std::string relative = "gnome-shell/extensions/" + std::string(shell_extension::uuid) + "/metadata.json";
    std::string user = std::string(g_get_user_data_dir()) + "/" + relative;
    if (g_file_test(user.c_str(), G_FILE_TEST_EXISTS)) return true;
    for (const gchar* const* folder = g_get_system_data_dirs(); folder && *folder; ++folder) {
        std::string system = std::string(*folder) + "/" + relative;
        if (g_file_test(system.c_str(), G_FILE_TEST_EXISTS)) return true;
    }
    return false;
}

}  // namespace

DesktopSessionFacts readDesktopSessionFacts() {
    DesktopSessionFacts facts;
    facts.waylandDisplay = environmentValue("WAYLAND_DISPLAY");
    facts.wayland = isWaylandSession(environmentValue("XDG_SESSION_TYPE"), facts.waylandDisplay);
    if (!facts.wayland) return facts;
    facts.extensionInstalled = extensionInstalled();
    auto address = sessionBusAddress();
    GObjectHandle<GDBusConnection> connection = address ? connectToBus(*address) : nullptr;
    if (!connection) return facts;
    facts.gnomeShell = nameHasOwner(connection.get(), "org.gnome.Shell");
    if (!facts.gnomeShell) return facts;
    facts.extensionState = extensionState(connection.get());
    facts.extensionAnswers = GnomeShellWindows().answers();
    return facts;
}

}  // namespace velmo::linux_desktop
