#pragma once

// Private libdbus connections by address, kept between batches so that a
// walk does not pay for a handshake. Concurrent walks each need their own,
// so a burst of requests opens as many as it runs at once; afterwards only a
// few stay per address, and those of an application that has gone are
// closed, so that the service's descriptors come back to what it needs.

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

typedef struct DBusConnection DBusConnection;

namespace velmo::linux_desktop {

struct DBusConnectionClose {
    void operator()(DBusConnection* connection) const;
};
using DBusConnectionHandle = std::unique_ptr<DBusConnection, DBusConnectionClose>;

class DBusConnectionPool {
public:
    // The message bus wants a Hello first; an application's own server does not.
    enum class Peer { messageBus, application };

    // Idle connections kept per address.
    static constexpr std::size_t idlePerAddress = 2;

    static DBusConnectionPool& shared();

    // An idle connection to the address, else a new one; null when none can
    // be made.
    DBusConnectionHandle acquire(const std::string& address, Peer peer);
    // Takes back a connection with nothing pending on it. It is closed when
    // it broke or the address has enough idle ones already; idle
    // connections whose peer went away are closed with it.
    void release(const std::string& address, DBusConnectionHandle connection);

    std::size_t idleConnections();

private:
    DBusConnectionPool();
    void closeDisconnected();

    std::mutex mutex_;
    std::unordered_map<std::string, std::vector<DBusConnectionHandle>> idle_;
};

}  // namespace velmo::linux_desktop
