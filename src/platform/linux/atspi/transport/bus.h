#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "platform/linux/glib/handles.h"

namespace velmo::linux_desktop {

// The session's accessibility bus: a private D-Bus bus whose address the
// session bus hands out (org.a11y.Bus), with the registry on it. One
// connection is shared by every request thread; GDBus connections are
// thread-safe and need no main loop for synchronous calls.
class AtspiBus {
public:
    AtspiBus();
    ~AtspiBus();

    AtspiBus(const AtspiBus&) = delete;
    AtspiBus& operator=(const AtspiBus&) = delete;

    // A reference to a live connection, or null when there is no
    // accessibility bus. Reconnects after the bus went away.
    GObjectHandle<GDBusConnection> connection();

    // A connection of its own for the registration for events, opened when
    // none is: bridges stop sending events only once the connection that
    // registered has gone (after a deregistration GTK's went on sending
    // name changes), and the shared connection never goes.
    GObjectHandle<GDBusConnection> registrationConnection();
    void closeRegistrationConnection();

    // The address of the bus behind connection(), once connected.
    std::string address();

    // Whether the registry answers a call, or is only too busy to answer
    // within the time-out.
    bool registryAnswers(int timeoutMilliseconds);

    // What the bus daemon says of a connection on this bus: the process
    // behind a bus name (as the daemon reports it, 0 included), and whether
    // the name still has an owner.
    std::optional<std::uint32_t> processOfBusName(const std::string& busName, int timeoutMilliseconds);
    bool busNameHasOwner(const std::string& busName, int timeoutMilliseconds);

private:
    VariantHandle callBusDaemon(const char* method, const std::string& busName, const char* replyType, int timeoutMilliseconds);

    std::mutex mutex_;
    GObjectHandle<GDBusConnection> connection_;
    GObjectHandle<GDBusConnection> registration_;
    std::string address_;
};

}  // namespace velmo::linux_desktop
