#pragma once

// One service for several MCP sessions at once. Each session's calls carry
// the session's own cancellation, so that one session's cancelled or
// abandoned call lets go of its connection without touching another's, and
// the calls of different sessions run side by side.

#include <chrono>
#include <string>
#include <string_view>

#include "mcp/call_cancellation.h"
#include "mcp/service_connection.h"

namespace velmo::mcp {

class SharedService {
public:
    virtual ~SharedService() = default;
    // May be called from several threads at once.
    virtual ServiceReply call(std::string_view kind, const JSONValue& payload, CallCancellation* cancellation) = 0;
};

// A service listening at a socket path that someone else runs: one
// connection per request, so nothing is shared between calls.
class SocketSharedService final : public SharedService {
public:
    explicit SocketSharedService(std::string socketPath, std::chrono::milliseconds stallLimit = defaultAnswerStallLimit)
        : socketPath_(std::move(socketPath)), stallLimit_(stallLimit) {}
    ServiceReply call(std::string_view kind, const JSONValue& payload, CallCancellation* cancellation) override {
        return SocketServiceConnection(socketPath_, stallLimit_, cancellation).call(kind, payload);
    }

private:
    std::string socketPath_;
    std::chrono::milliseconds stallLimit_;
};

// One session's way to the shared service, under the session's cancellation.
class SessionServiceConnection final : public ServiceConnection {
public:
    SessionServiceConnection(SharedService& service, CallCancellation& cancellation) : service_(service), cancellation_(cancellation) {}
    ServiceReply call(std::string_view kind, const JSONValue& payload) override { return service_.call(kind, payload, &cancellation_); }

private:
    SharedService& service_;
    CallCancellation& cancellation_;
};

}  // namespace velmo::mcp
