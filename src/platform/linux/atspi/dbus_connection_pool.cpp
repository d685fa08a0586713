#include "platform/linux/atspi/dbus_connection_pool.h"

#include <dbus/dbus.h>

#include <algorithm>

namespace velmo::linux_desktop {

void DBusConnectionClose::operator()(DBusConnection* connection) const {
    dbus_connection_close(connection);
    dbus_connection_unref(connection);
}

DBusConnectionPool& DBusConnectionPool::shared() {
    static auto* pool = new DBusConnectionPool;
    return *pool;
}

DBusConnectionPool::DBusConnectionPool() { dbus_threads_init_default(); }

DBusConnectionHandle DBusConnectionPool::acquire(const std::string& address, Peer peer) {
    {
        std::lock_guard lock(mutex_);
        if (auto found = idle_.find(address); found != idle_.end()) {
            auto& idle = found->second;
            while (!idle.empty()) {
                DBusConnectionHandle connection = std::move(idle.back());
                idle.pop_back();
                if (dbus_connection_get_is_connected(connection.get())) return connection;
            }
            idle_.erase(found);
        }
    }
    DBusConnection* connection = dbus_connection_open_private(address.c_str(), nullptr);
    if (!connection) return nullptr;
    DBusConnectionHandle handle(connection);
    if (peer == Peer::messageBus && !dbus_bus_register(connection, nullptr)) return nullptr;
    dbus_connection_set_exit_on_disconnect(connection, FALSE);
    return handle;
}

void DBusConnectionPool::release(const std::string& address, DBusConnectionHandle connection) {
    std::lock_guard lock(mutex_);
    closeDisconnected();
    if (!connection || !dbus_connection_get_is_connected(connection.get())) return;
    auto& idle = idle_[address];
    if (idle.size() < idlePerAddress) idle.push_back(std::move(connection));
}

// An idle connection learns that its peer went away only when it reads: a
// read that cannot wait shows it, and drops what arrived meanwhile (the
// bus's own signals), which no batch asked for.
void DBusConnectionPool::closeDisconnected() {
    for (auto entry = idle_.begin(); entry != idle_.end();) {
        auto& idle = entry->second;
        idle.erase(std::remove_if(idle.begin(), idle.end(),
                                  [](const DBusConnectionHandle& connection) {
                                      dbus_connection_read_write(connection.get(), 0);
                                      while (DBusMessage* stray = dbus_connection_pop_message(connection.get())) dbus_message_unref(stray);
                                      return !dbus_connection_get_is_connected(connection.get());
                                  }),
                   idle.end());
        entry = idle.empty() ? idle_.erase(entry) : std::next(entry);
    }
}

std::size_t DBusConnectionPool::idleConnections() {
    std::lock_guard lock(mutex_);
    std::size_t count = 0;
    for (const auto& [address, idle] : idle_) count += idle.size();
    return count;
}

}  // namespace velmo::linux_desktop
