#pragma once

// The client's cancellations of requests the worker has taken up: one not
// begun yet is skipped, the one running stops waiting for the service, and
// neither is answered. The reading thread cancels; the worker begins and ends.

#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "mcp/call_cancellation.h"
#include "protocol/json_value.h"

namespace velmo::mcp {

class InFlightRequests {
public:
    explicit InFlightRequests(CallCancellation& cancellation) : cancellation_(cancellation) {}

    // The client cancelled id, a request of the message the worker holds.
    void cancel(const JSONValue& id);
    // Cancels whatever runs and whatever would begin: the server stops.
    void cancelAll();
    // The worker begins id: false when it is cancelled already.
    bool begin(const JSONValue& id);
    // The worker is done with id: whether to answer it.
    bool end(const JSONValue& id);
    // The worker is done with its message: the cancellations of its requests are spent.
    void clear();
    // The same for one request, while others that wait keep theirs.
    void forget(const JSONValue& id);

private:
    std::mutex mutex_;
    CallCancellation& cancellation_;
    std::set<std::string> cancelled_;  // ids as JSON text: 1 and "1" are different ids
    std::optional<std::string> running_;
    bool stopping_ = false;
};

}  // namespace velmo::mcp
