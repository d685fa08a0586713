#pragma once

// Private libdbus connections by address, kept between batches so that a
// walk does not pay for a handshake. Concurrent walks each need their own,
// so a burst of requests opens as many as it runs at once. Afterwards only a
// few stay per address: the rest are closed once they have been idle a
// while (closing them at once would make a steady load open a connection,
// and on the bus announce a new name, for nearly every batch), and those
// whose peer went away are closed within the same while.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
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

    // Idle connections kept per address however long they wait.
    static constexpr std::size_t idlePerAddress = 2;
    // How long the others may stay idle, and how often idle connections
    // are looked at for a peer that went away.
    static constexpr std::chrono::seconds idleLimit{5};

    static DBusConnectionPool& shared();

    // An idle connection to the address, else a new one; null when none can
    // be made.
    DBusConnectionHandle acquire(const std::string& address, Peer peer);
    // Takes back a connection with nothing pending on it; a broken one is
    // closed.
    void release(const std::string& address, DBusConnectionHandle connection);

private:
    using Clock = std::chrono::steady_clock;
    struct Idle {
        DBusConnectionHandle connection;
        Clock::time_point since;
    };

    DBusConnectionPool();
    // Closes the surplus that has been idle too long and what has lost its
    // peer; says when to look again, if anything is left to look at.
    std::optional<Clock::time_point> trim(Clock::time_point now);
    void trimForever();

    std::mutex mutex_;
    std::condition_variable released_;
    std::unordered_map<std::string, std::vector<Idle>> idle_;  // oldest first
    std::thread trimmer_;
};

}  // namespace velmo::linux_desktop
