#pragma once

// Private libdbus connections by address, kept between batches so that a
// walk does not pay for a handshake. Concurrent walks each need their own,
// so a burst of requests opens as many as it runs at once. Afterwards only a
// few stay per address: the rest are closed once they have been idle a
// while (closing them at once would make a steady load open a connection,
// and on the bus announce a new name, for nearly every batch), and those
// whose peer went away are closed within the same while.

#include <sys/types.h>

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

// Who must answer at an address. The message bus wants a Hello first; an
// application's own server does not, and must be that application's own
// process of this user, since the application chose the address.
struct DBusPeer {
    enum class Kind { messageBus, application };
    Kind kind = Kind::messageBus;
    pid_t process = 0;

    static DBusPeer applicationProcess(pid_t process) { return {Kind::application, process}; }
    bool operator==(const DBusPeer&) const = default;
};

class DBusConnectionPool {
public:
    using Peer = DBusPeer;

    // Idle connections kept per address however long they wait.
    static constexpr std::size_t idlePerAddress = 2;
    // How long the others may stay idle, and how often idle connections
    // are looked at for a peer that went away.
    static constexpr std::chrono::seconds idleLimit{5};

    static DBusConnectionPool& shared();

    // An idle connection to the address, else a new one; null when none can
    // be made, or when an application's address is served by another
    // process than the application's.
    DBusConnectionHandle acquire(const std::string& address, const Peer& peer);
    // Takes back a connection with nothing pending on it; a broken one is
    // closed.
    void release(const std::string& address, const Peer& peer, DBusConnectionHandle connection);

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
    // Connections are kept apart by who was checked to serve them, so that
    // one application's address never serves another's reads.
    static std::string keyOf(const std::string& address, const Peer& peer);
    void trimForever();

    std::mutex mutex_;
    std::condition_variable released_;
    std::unordered_map<std::string, std::vector<Idle>> idle_;  // by keyOf, oldest first
    std::thread trimmer_;
};

}  // namespace velmo::linux_desktop
