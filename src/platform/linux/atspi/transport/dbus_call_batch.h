#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/linux/atspi/transport/dbus_connection_pool.h"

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
    using TimePoint = std::chrono::steady_clock::time_point;

    // Sends every call to the bus (or, for an application peer, the one
    // application's own server) at that address and waits for every reply;
    // a failed call (error, unknown object or method, time-out) yields null.
    //
    // An application answers its calls one after another, so a call waits
    // its time-out from the last answer to the batch, not from the sending:
    // an application that keeps answering is slow, not gone, however many
    // calls are ahead of the last. No wait goes past notAfter.
    std::vector<DBusReply> run(const std::string& address, const Peer& peer = {}, std::optional<TimePoint> notAfter = std::nullopt);

    // What became of each call of the last run.
    enum class Outcome {
        answered,
        // The application or the bus said the object, the application or
        // the method is not there; or the reply was of another kind.
        refused,
        // No answer in time, a lost connection or another error: nothing is
        // known of the object.
        unanswered,
    };
    Outcome outcome(std::size_t call) const { return outcomes_.at(call); }

private:
    std::vector<Call> calls_;
    std::vector<Outcome> outcomes_;
};

}  // namespace velmo::linux_desktop
