#include "platform/linux/atspi/facade/session_switch.h"

#include <gio/gio.h>
#include <xcb/xcb.h>

#include <cstring>
#include <memory>
#include <optional>

#include "platform/linux/atspi/transport/dbus_names.h"
#include "platform/linux/glib/handles.h"
#include "platform/linux/glib/session_bus.h"
#include "platform/linux/x11/xcb_connection.h"
#include "platform/linux/x11/xcb_reply.h"

namespace velmo::linux_desktop {

namespace {

constexpr int callTimeoutMilliseconds = 1000;
constexpr const char* statusInterface = "org.a11y.Status";
constexpr const char* rootBusProperty = "AT_SPI_BUS";

VariantHandle launcherCall(GDBusConnection* session, const char* interfaceName, const char* method, GVariant* parameters, const char* replyType) {
    return VariantHandle(g_dbus_connection_call_sync(session, atspi::launcherName, atspi::launcherPath, interfaceName, method, parameters,
                                                     G_VARIANT_TYPE(replyType), G_DBUS_CALL_FLAGS_NONE, callTimeoutMilliseconds, nullptr, nullptr));
}

std::optional<bool> statusEnabled(GDBusConnection* session) {
    auto reply = launcherCall(session, atspi::propertiesInterface, "Get", g_variant_new("(ss)", statusInterface, "IsEnabled"), "(v)");
    if (!reply) return std::nullopt;
    GVariant* value = nullptr;
    g_variant_get(reply.get(), "(v)", &value);
    VariantHandle owned(value);
    if (!g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN)) return std::nullopt;
    return g_variant_get_boolean(value) != FALSE;
}

bool enableStatus(GDBusConnection* session) {
    return launcherCall(session, atspi::propertiesInterface, "Set", g_variant_new("(ssv)", statusInterface, "IsEnabled", g_variant_new_boolean(TRUE)),
                        "()") != nullptr;
}

std::optional<std::string> accessibilityBusAddress(GDBusConnection* session) {
    auto reply = launcherCall(session, atspi::launcherName, "GetAddress", nullptr, "(s)");
    if (!reply) return std::nullopt;
    const char* address = nullptr;
    g_variant_get(reply.get(), "(&s)", &address);
    if (!address || !*address) return std::nullopt;
    return std::string(address);
}

// Sets the root window's AT_SPI_BUS to the address when it has none.
bool publishBusOnRootWindow(const std::string& address) {
    XcbConnection display;
    xcb_connection_t* connection = display.live();
    if (!connection) return false;
    XcbReply<xcb_intern_atom_reply_t> atom(
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, std::strlen(rootBusProperty), rootBusProperty), nullptr));
    if (!atom) return false;
    XcbReply<xcb_get_property_reply_t> present(
        xcb_get_property_reply(connection, xcb_get_property(connection, 0, display.root(), atom->atom, XCB_ATOM_ANY, 0, 0), nullptr));
    if (!present || present->type != XCB_ATOM_NONE) return false;
    auto cookie = xcb_change_property_checked(connection, XCB_PROP_MODE_REPLACE, display.root(), atom->atom, XCB_ATOM_STRING, 8,
                                              static_cast<std::uint32_t>(address.size()), address.data());
    XcbReply<xcb_generic_error_t> error(xcb_request_check(connection, cookie));
    return !error;
}

}  // namespace

std::vector<std::string> switchSessionAccessibilityOn() {
    std::vector<std::string> changes;
    auto sessionAddress = sessionBusAddress();
    if (!sessionAddress) return changes;
    auto session = connectToBus(*sessionAddress);
    if (!session) return changes;
    if (statusEnabled(session.get()) == false && enableStatus(session.get())) {
        changes.push_back("switched the session's accessibility status on (org.a11y.Status IsEnabled), so that Qt and Gecko applications "
                          "started from now on publish their trees");
    }
    if (auto address = accessibilityBusAddress(session.get()); address && publishBusOnRootWindow(*address)) {
        changes.push_back("set the root window's AT_SPI_BUS property to the accessibility bus, where Qt applications look for it");
    }
    g_dbus_connection_close_sync(session.get(), nullptr, nullptr);
    return changes;
}

}  // namespace velmo::linux_desktop
