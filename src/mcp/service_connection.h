#pragma once

// The MCP server's way to the service: the socket protocol and nothing else.

#include <chrono>
#include <string>
#include <string_view>

#include "protocol/envelope.h"
#include "protocol/json_value.h"

namespace velmo::mcp {

// Codes of failures that happen before the service could answer.
namespace connection_code {
inline constexpr std::string_view serviceUnavailable = "service_unavailable";
inline constexpr std::string_view requestTooLarge = "request_too_large";
}  // namespace connection_code

// The service's result, or its error (or ours, when it could not be reached).
struct ServiceReply {
    bool ok = false;
    JSONValue result;
    IPCError error;
    // False when the request never left this process (no connection), so
    // that sending it again cannot do anything twice.
    bool requestSent = true;
};

class ServiceConnection {
public:
    virtual ~ServiceConnection() = default;
    virtual ServiceReply call(std::string_view kind, const JSONValue& payload) = 0;
};

// One request per connection to a service listening at a socket path.
// No operation goes this long without a byte of its answer (the slowest wait
// for an application or a recognition of a whole screen takes seconds); a
// service that does has hung, and waiting longer would hang the server.
inline constexpr std::chrono::milliseconds defaultAnswerStallLimit{120'000};

class SocketServiceConnection final : public ServiceConnection {
public:
    explicit SocketServiceConnection(std::string socketPath, std::chrono::milliseconds stallLimit = defaultAnswerStallLimit)
        : socketPath_(std::move(socketPath)), stallLimit_(stallLimit) {}
    ServiceReply call(std::string_view kind, const JSONValue& payload) override;
    const std::string& socketPath() const { return socketPath_; }

private:
    std::string socketPath_;
    std::chrono::milliseconds stallLimit_;
};

// Whether a connection to the path is accepted now.
bool acceptsConnections(const std::string& socketPath);

ServiceReply unavailableReply(std::string message);

}  // namespace velmo::mcp
