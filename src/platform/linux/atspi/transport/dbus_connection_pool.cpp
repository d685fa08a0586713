#include "platform/linux/atspi/transport/dbus_connection_pool.h"

#include <dbus/dbus.h>

#include <algorithm>
#include <optional>

#include "platform/linux/atspi/transport/application_server.h"

namespace velmo::linux_desktop {

namespace {

// An idle connection learns that its peer went away only when it reads: a
// read that cannot wait shows it, and drops what arrived meanwhile (the
// bus's own signals), which no batch asked for.
bool lostItsPeer(DBusConnection* connection) {
    dbus_connection_read_write(connection, 0);
    while (DBusMessage* stray = dbus_connection_pop_message(connection)) dbus_message_unref(stray);
    return !dbus_connection_get_is_connected(connection);
}

}  // namespace

void DBusConnectionClose::operator()(DBusConnection* connection) const {
    dbus_connection_close(connection);
    dbus_connection_unref(connection);
}

DBusConnectionPool& DBusConnectionPool::shared() {
    static auto* pool = new DBusConnectionPool;
    return *pool;
}

// The pool lives as long as the process; so does the thread that trims it.
DBusConnectionPool::DBusConnectionPool() {
    dbus_threads_init_default();
    trimmer_ = std::thread([this] { trimForever(); });
    trimmer_.detach();
}

std::string DBusConnectionPool::keyOf(const std::string& address, const Peer& peer) {
    return peer.kind == Peer::Kind::messageBus ? address : address + '\n' + std::to_string(peer.process);
}

DBusConnectionHandle DBusConnectionPool::acquire(const std::string& address, const Peer& peer) {
    bool application = peer.kind == Peer::Kind::application;
    // Anything but a local socket could run a program or reach a host.
    if (application && !isLocalSocketAddress(address)) return nullptr;
    {
        std::lock_guard lock(mutex_);
        if (auto found = idle_.find(keyOf(address, peer)); found != idle_.end()) {
            auto& idle = found->second;
            while (!idle.empty()) {
                DBusConnectionHandle connection = std::move(idle.back().connection);
                idle.pop_back();
                if (dbus_connection_get_is_connected(connection.get())) return connection;
            }
            idle_.erase(found);
        }
    }
    DBusConnection* connection = dbus_connection_open_private(address.c_str(), nullptr);
    if (!connection) return nullptr;
    DBusConnectionHandle handle(connection);
    // The path may have been bound by anybody; only the kernel's credentials
    // say who listens there.
    if (application && !isServedByOwnProcess(connection, peer.process)) return nullptr;
    if (!application && !dbus_bus_register(connection, nullptr)) return nullptr;
    dbus_connection_set_exit_on_disconnect(connection, FALSE);
    return handle;
}

void DBusConnectionPool::release(const std::string& address, const Peer& peer, DBusConnectionHandle connection) {
    if (!connection || !dbus_connection_get_is_connected(connection.get())) return;
    std::lock_guard lock(mutex_);
    bool wasEmpty = idle_.empty();
    auto& idle = idle_[keyOf(address, peer)];
    idle.push_back({std::move(connection), Clock::now()});
    if (wasEmpty || idle.size() > idlePerAddress) released_.notify_one();
}

std::optional<DBusConnectionPool::Clock::time_point> DBusConnectionPool::trim(Clock::time_point now) {
    std::optional<Clock::time_point> next;
    for (auto entry = idle_.begin(); entry != idle_.end();) {
        auto& idle = entry->second;
        idle.erase(std::remove_if(idle.begin(), idle.end(), [](const Idle& waiting) { return lostItsPeer(waiting.connection.get()); }), idle.end());
        // The most recently used are taken first, so the oldest are the surplus.
        while (idle.size() > idlePerAddress && now - idle.front().since >= idleLimit) idle.erase(idle.begin());
        if (!idle.empty()) {
            auto due = idle.size() > idlePerAddress ? idle.front().since + idleLimit : now + idleLimit;
            next = next ? std::min(*next, due) : due;
        }
        entry = idle.empty() ? idle_.erase(entry) : std::next(entry);
    }
    return next;
}

void DBusConnectionPool::trimForever() {
    std::unique_lock lock(mutex_);
    while (true) {
        if (auto next = trim(Clock::now())) {
            released_.wait_until(lock, *next);
        } else {
            released_.wait(lock);
        }
    }
}

}  // namespace velmo::linux_desktop
