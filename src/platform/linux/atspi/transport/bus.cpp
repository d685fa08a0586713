#include "platform/linux/atspi/transport/bus.h"

#include <gio/gio.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "platform/linux/atspi/transport/dbus_names.h"
#include "platform/linux/glib/handles.h"
#include "platform/linux/glib/session_bus.h"

namespace velmo::linux_desktop {

namespace {

constexpr int busLookupTimeoutMilliseconds = 1000;

std::optional<std::string> accessibilityBusAddress() {
    if (const char* address = std::getenv("AT_SPI_BUS_ADDRESS"); address && *address) return std::string(address);
    auto sessionAddress = sessionBusAddress();
    if (!sessionAddress) return std::nullopt;
    auto session = connectToBus(*sessionAddress);
    if (!session) return std::nullopt;
    VariantHandle reply(g_dbus_connection_call_sync(session.get(), atspi::launcherName, atspi::launcherPath, atspi::launcherName, "GetAddress", nullptr,
                                                    G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, busLookupTimeoutMilliseconds, nullptr, nullptr));
    g_dbus_connection_close_sync(session.get(), nullptr, nullptr);
    if (!reply) return std::nullopt;
    const char* address = nullptr;
    g_variant_get(reply.get(), "(&s)", &address);
    if (!address || !*address) return std::nullopt;
    return std::string(address);
}

}  // namespace

AtspiBus::AtspiBus() = default;

AtspiBus::~AtspiBus() = default;

GObjectHandle<GDBusConnection> AtspiBus::connection() {
    std::lock_guard lock(mutex_);
    if (connection_ && g_dbus_connection_is_closed(connection_.get())) connection_.reset();
    if (!connection_) {
        auto address = accessibilityBusAddress();
        if (!address) return nullptr;
        connection_ = connectToBus(*address);
        if (!connection_) return nullptr;
        address_ = *address;
    }
    return GObjectHandle<GDBusConnection>(static_cast<GDBusConnection*>(g_object_ref(connection_.get())));
}

GObjectHandle<GDBusConnection> AtspiBus::registrationConnection() {
    std::string busAddress = address();
    std::lock_guard lock(mutex_);
    if (registration_ && g_dbus_connection_is_closed(registration_.get())) registration_.reset();
    if (!registration_ && !busAddress.empty()) registration_ = connectToBus(busAddress);
    if (!registration_) return nullptr;
    return GObjectHandle<GDBusConnection>(static_cast<GDBusConnection*>(g_object_ref(registration_.get())));
}

void AtspiBus::closeRegistrationConnection() {
    std::lock_guard lock(mutex_);
    if (registration_) g_dbus_connection_close(registration_.get(), nullptr, nullptr, nullptr);
    registration_.reset();
}

std::string AtspiBus::address() {
    auto live = connection();
    std::lock_guard lock(mutex_);
    return live ? address_ : std::string();
}

VariantHandle AtspiBus::callBusDaemon(const char* method, const std::string& busName, const char* replyType, int timeoutMilliseconds) {
    auto bus = connection();
    if (!bus) return nullptr;
    return VariantHandle(g_dbus_connection_call_sync(bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method,
                                                     g_variant_new("(s)", busName.c_str()), G_VARIANT_TYPE(replyType), G_DBUS_CALL_FLAGS_NONE,
                                                     timeoutMilliseconds, nullptr, nullptr));
}

std::optional<std::uint32_t> AtspiBus::processOfBusName(const std::string& busName, int timeoutMilliseconds) {
    VariantHandle reply = callBusDaemon("GetConnectionUnixProcessID", busName, "(u)", timeoutMilliseconds);
    if (!reply) return std::nullopt;
    guint32 pid = 0;
    g_variant_get(reply.get(), "(u)", &pid);
    return pid;
}

bool AtspiBus::busNameHasOwner(const std::string& busName, int timeoutMilliseconds) {
    VariantHandle reply = callBusDaemon("NameHasOwner", busName, "(b)", timeoutMilliseconds);
    if (!reply) return false;
    gboolean owned = FALSE;
    g_variant_get(reply.get(), "(b)", &owned);
    return owned;
}

bool AtspiBus::registryAnswers(int timeoutMilliseconds) {
    auto bus = connection();
    if (!bus) return false;
    GError* error = nullptr;
    VariantHandle reply(g_dbus_connection_call_sync(bus.get(), atspi::registryName, atspi::rootPath, atspi::accessibleInterface, "GetRole", nullptr,
                                                    G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, timeoutMilliseconds, nullptr, &error));
    // A registry too busy to answer in time is there all the same: what
    // waits on it fails as a time-out, never as missing permission.
    bool timedOut = error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT);
    g_clear_error(&error);
    return reply || timedOut;
}

}  // namespace velmo::linux_desktop
