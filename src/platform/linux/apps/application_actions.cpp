/*
 * Finds the bus names a process owns and activates one of the wanted actions through the first
 * name that accepts it. Each name is turned into an object path, the actions exported there are
 * listed, and the caller's list is matched against them. All requests are synchronous and go over
 * one connection, which is opened at the start and closed at the end. A request that fails gives
 * an empty handle, which the helpers treat as nothing found, so one silent peer does not stop the
 * search.
 */
#include "platform/linux/apps/application_actions.h"

#include <algorithm>

#include "platform/linux/glib/handles.h"
#include "platform/linux/glib/session_bus.h"

namespace velmo::linux_desktop {

namespace {

// This limit holds for each call, not for the whole search, which makes a call for each well-known
// name on the bus.
constexpr int callTimeoutMilliseconds = 1000;
constexpr const char* actionsInterface = "org.gtk.Actions";

// Gives an empty handle on an error, a timeout or a reply of another type than replyType. The call
// takes over floating parameters, so callers do not free what g_variant_new returned. Without
// auto-start, asking a name cannot launch the service behind it.
VariantHandle call(GDBusConnection* bus, const std::string& name, const std::string& path, const char* interfaceName, const char* method,
                   GVariant* parameters, const char* replyType) {
    return VariantHandle(g_dbus_connection_call_sync(bus, name.c_str(), path.c_str(), interfaceName, method, parameters, G_VARIANT_TYPE(replyType),
                                                     G_DBUS_CALL_FLAGS_NO_AUTO_START, callTimeoutMilliseconds, nullptr, nullptr));
}

// Well-known names of the process: an application id is one of them.
std::vector<std::string> namesOwnedBy(GDBusConnection* bus, pid_t pid) {
    std::vector<std::string> owned;
    VariantHandle names = call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ListNames", nullptr, "(as)");
    if (!names) return owned;
    GVariantIter* iterator = nullptr;
    const gchar* name = nullptr;
    g_variant_get(names.get(), "(as)", &iterator);
    // "&s" lends a pointer into the reply, so the reply must outlive the loop; emplace_back makes
    // the copy that is returned.
    while (g_variant_iter_next(iterator, "&s", &name)) {
        // Unique connection names such as ":1.42" start with a colon and are no application ids.
        if (name[0] == ':') continue;
        VariantHandle owner = call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetConnectionUnixProcessID",
                                   g_variant_new("(s)", name), "(u)");
        guint32 ownerPid = 0;
        if (owner) g_variant_get(owner.get(), "(u)", &ownerPid);
        // A name released since the listing has no owner to report and is passed over.
        if (owner && static_cast<pid_t>(ownerPid) == pid) owned.emplace_back(name);
    }
    g_variant_iter_free(iterator);
    return owned;
}

// GApplication's object path: the id with dots as slashes and dashes as underscores.
std::string objectPathOf(std::string id) {
    // For example, org.gnome.Text-Editor becomes /org/gnome/Text_Editor.
    std::replace(id.begin(), id.end(), '.', '/');
    std::replace(id.begin(), id.end(), '-', '_');
    return "/" + id;
}

std::vector<std::string> exportedActions(GDBusConnection* bus, const std::string& name, const std::string& path) {
    std::vector<std::string> actions;
    VariantHandle list = call(bus, name, path, actionsInterface, "List", nullptr, "(as)");
    if (!list) return actions;
    GVariantIter* iterator = nullptr;
    const gchar* action = nullptr;
    g_variant_get(list.get(), "(as)", &iterator);
    while (g_variant_iter_next(iterator, "&s", &action)) actions.emplace_back(action);
    g_variant_iter_free(iterator);
    return actions;
}

}  // namespace

bool activateApplicationAction(pid_t pid, const std::vector<std::string>& actionNames) {
    auto address = sessionBusAddress();
    if (!address) return false;
    auto bus = connectToBus(*address);
    if (!bus) return false;
    bool activated = false;
    for (const auto& name : namesOwnedBy(bus.get(), pid)) {
        std::string path = objectPathOf(name);
        auto offered = exportedActions(bus.get(), name, path);
        // The order of actionNames decides, not the order in which the application lists its
        // actions.
        auto wanted = std::find_if(actionNames.begin(), actionNames.end(),
                                   [&](const std::string& action) { return std::find(offered.begin(), offered.end(), action) != offered.end(); });
        if (wanted == actionNames.end()) continue;
        // The null pointers stand for an empty parameter array and an empty platform data
        // dictionary.
        GVariant* parameters = g_variant_new("(sava{sv})", wanted->c_str(), nullptr, nullptr);
        // True means that the call was answered, not that the action had an effect. After a
        // failure the process's next name is tried.
        activated = static_cast<bool>(call(bus.get(), name, path, actionsInterface, "Activate", parameters, "()"));
        if (activated) break;
    }
    // The loop breaks instead of returning, so the connection is closed here whether or not an
    // action was activated.
    g_dbus_connection_close_sync(bus.get(), nullptr, nullptr);
    return activated;
}

}  // namespace velmo::linux_desktop
