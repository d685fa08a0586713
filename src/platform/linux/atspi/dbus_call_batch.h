#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "platform/linux/atspi/dbus_connection_pool.h"

typedef struct DBusMessage DBusMessage;

namespace velmo::linux_desktop {

struct DBusMessageUnref {
    void operator()(DBusMessage* message) const;
};

// One method return, read with libdbus's iterators in place.
using DBusReply = std::unique_ptr<DBusMessage, DBusMessageUnref>;

// D-Bus method calls issued together and awaited together. A tree walk is
// bound by round trips to the target application; sending a level's calls
// at once turns hundreds of waits into a few.
//
// NOTE: the calls go out on private libdbus connections of their own, one
// per batch in flight (dbus_connection_pool.h), and replies are read in place. GDBus costs a task, a
// worker-thread hand-off, a main-context dispatch and a tree of GVariants per
// call, which for a walk of a few thousand calls made the service, not the
// target application, the bottleneck.
class DBusCallBatch {
public:
    using Argument = std::variant<std::string, std::uint32_t, std::int32_t>;

    struct Call {
        std::string busName;
        std::string objectPath;
        std::string interfaceName;
        std::string method;
        std::vector<Argument> arguments;
        std::string replySignature;  // a reply of another signature counts as failed
        int timeoutMilliseconds = 800;
    };

    std::size_t add(Call call);
    bool empty() const { return calls_.empty(); }

    using Peer = DBusConnectionPool::Peer;

    // Sends every call to the bus (or, for Peer::application, the one
    // application's own server) at that address and waits for every reply;
    // a failed call (error, unknown object or method, time-out) yields null.
    std::vector<DBusReply> run(const std::string& address, Peer peer = Peer::messageBus);

private:
    std::vector<Call> calls_;
};

}  // namespace velmo::linux_desktop
