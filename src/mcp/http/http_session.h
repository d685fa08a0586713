#pragma once

// One MCP session of the HTTP transport: the same lifecycle and tools as
// over stdio (McpSession over a catalog of its own, so that its element
// references are its own), its requests answered one at a time in the order
// they came, and cancellations that reach the request they name, waiting or
// running. Its calls reach the shared service under its own cancellation.

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "mcp/call_cancellation.h"
#include "mcp/computer_use_tools.h"
#include "mcp/in_flight_requests.h"
#include "mcp/mcp_session.h"
#include "mcp/shared_service.h"

namespace velmo::mcp::http {

struct ServerIdentity {
    std::string name;
    std::string version;
};

// Runs a task on one of the server's threads, which live as long as the
// server: a service started again from one of them dies with its thread.
using TaskPost = std::function<void(std::function<void()>)>;

class HttpSession : public std::enable_shared_from_this<HttpSession> {
public:
    using Completion = std::function<void(std::optional<std::string>)>;

    HttpSession(SharedService& service, ScreenCapture* screen, std::optional<BoundaryRect> zone, const ServerIdentity& identity,
                TaskPost post, std::size_t waitingLimit);

    // Answered on the caller's thread without waiting for a turn: initialize
    // of a new session, and notifications, which touch nothing a call uses.
    std::optional<std::string> answerAtOnce(const JSONValue& message);

    // Queues the message, to be answered once those before it are (done
    // gets the answer, none when it was cancelled or the session ended), on
    // a thread of the post; false when as many wait as the session keeps,
    // as stdio keeps its queue. One session holds one thread at a time.
    bool submit(JSONValue message, Completion done);

    // The client cancelled id: skipped when it waits, stopped when it runs.
    // An id the session does not hold is ignored.
    void cancel(const JSONValue& id);
    // Ends the session: what runs is given up, what waits is dropped.
    void end();

    // Whether nothing runs or waits, and since when.
    std::optional<std::chrono::steady_clock::time_point> idleSince();

private:
    struct Queued {
        JSONValue message;
        std::vector<std::string> ids;  // as JSON text
        Completion done;
    };
    void work();
    void release(const Queued& queued);

    CallCancellation cancellation_;
    InFlightRequests inFlight_;
    SessionServiceConnection connection_;
    ComputerUseTools tools_;
    McpSession session_;
    TaskPost post_;
    std::size_t waitingLimit_;

    std::mutex mutex_;
    std::deque<Queued> queue_;
    bool working_ = false;
    std::multiset<std::string> held_;  // the ids of requests waiting or running
    std::chrono::steady_clock::time_point lastActive_ = std::chrono::steady_clock::now();
};

}  // namespace velmo::mcp::http
