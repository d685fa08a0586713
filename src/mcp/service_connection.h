#pragma once

// The MCP server's way to the service: the socket protocol and nothing else.

#include <chrono>
#include <string>
#include <string_view>

#include "mcp/call_cancellation.h"
#include "protocol/envelope.h"
#include "protocol/ipc_framing.h"
#include "protocol/json_value.h"

namespace velmo::mcp {

// Codes of failures that happen before the service could answer.
namespace connection_code {
inline constexpr std::string_view serviceUnavailable = "service_unavailable";
inline constexpr std::string_view requestTooLarge = "request_too_large";
inline constexpr std::string_view cancelled = "cancelled";
}  // namespace connection_code

// How far a request got; each way of going without an answer has its own
// remedy.
enum class Delivery {
    answered,   // the service answered, with its result or its own error
    notSent,    // it never left this process: sending it again cannot do anything twice
    dropped,    // sent, then the connection ended or failed without an answer
    stalled,    // sent, then nothing came back for the stall limit: the service hangs
    cancelled,  // the client cancelled it; whatever the service makes of it goes unheard
};

// The service's result, or its error (or ours, when it could not be reached).
struct ServiceReply {
    bool ok = false;
    JSONValue result;
    IPCError error;
    Delivery delivery = Delivery::answered;
};

class ServiceConnection {
public:
    virtual ~ServiceConnection() = default;
    virtual ServiceReply call(std::string_view kind, const JSONValue& payload) = 0;
};

// One request per connection to a service listening at a socket path, so
// that an answer can only ever reach the request it is for.
// No operation goes this long without a byte of its answer (the slowest wait
// for an application or a recognition of a whole screen takes seconds); a
// service that does has hung, and waiting longer would hang the server.
inline constexpr std::chrono::milliseconds defaultAnswerStallLimit{120'000};

class SocketServiceConnection final : public ServiceConnection {
public:
    // cancellation, when given, lets another thread stop a call's wait.
    explicit SocketServiceConnection(std::string socketPath, std::chrono::milliseconds stallLimit = defaultAnswerStallLimit,
                                     CallCancellation* cancellation = nullptr)
        : socketPath_(std::move(socketPath)), stallLimit_(stallLimit), cancellation_(cancellation) {}
    ServiceReply call(std::string_view kind, const JSONValue& payload) override;
    const std::string& socketPath() const { return socketPath_; }

private:
    ServiceReply exchange(int fd, const std::string& body);
    ServiceReply unanswered(const ReadResult& read) const;
    bool cancelled() const;

    std::string socketPath_;
    std::chrono::milliseconds stallLimit_;
    CallCancellation* cancellation_;
};

// Whether a connection to the path is accepted now.
bool acceptsConnections(const std::string& socketPath);

ServiceReply unavailableReply(std::string message);
ServiceReply cancelledReply();

}  // namespace velmo::mcp
