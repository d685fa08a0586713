#include "platform/linux/glib/session_bus_loss.h"

#include <gio/gio.h>
#include <unistd.h>

#include <atomic>

#include "platform/linux/glib/session_bus.h"

namespace velmo::linux_desktop {

namespace {

std::atomic<void (*)()> finalWords{nullptr};

void sessionBusClosed(GDBusConnection*, gboolean, GError*, gpointer) {
    if (auto words = finalWords.load()) words();
    ::_exit(1);
}

}  // namespace

void onSessionBusLost(void (*lastWords)()) {
    // Without an address GLib would launch a bus of its own to connect to.
    if (!sessionBusAddress()) return;
    // The reference is never given back: the connection lives as long as the
    // process, and with it the policy set here.
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) return;
    finalWords = lastWords;
    g_dbus_connection_set_exit_on_close(bus, FALSE);
    g_signal_connect(bus, "closed", G_CALLBACK(sessionBusClosed), nullptr);
}

}  // namespace velmo::linux_desktop
