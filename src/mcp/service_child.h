#pragma once

// The service as the MCP server's own child, the way the parent application
// runs it: on a socket in a private directory, started at once, waited for on
// first use, started again once if it dies, and stopped with the server.

#include <sys/types.h>

#include <chrono>
#include <string>
#include <string_view>

#include "mcp/service_connection.h"

namespace velmo::mcp {

class ServiceChild final : public ServiceConnection {
public:
    explicit ServiceChild(std::string serviceBinary, std::chrono::milliseconds stallLimit = defaultAnswerStallLimit);
    ~ServiceChild() override;

    ServiceChild(const ServiceChild&) = delete;
    ServiceChild& operator=(const ServiceChild&) = delete;

    ServiceReply call(std::string_view kind, const JSONValue& payload) override;

    // Ends the child (and waits for it) and removes the private directory.
    void stop();

    pid_t pid() const { return pid_; }
    const std::string& socketPath() const { return socket_.socketPath(); }

private:
    bool spawn();
    bool running();
    // Whether the child is seen to end within the limit: a child that closed
    // a connection may not have been reaped yet.
    bool endsWithin(std::chrono::milliseconds limit);
    // Waits until the child accepts connections; false when it died first.
    bool waitUntilListening(std::chrono::milliseconds limit);
    // Whether a usable child is there, starting one again if the first died.
    bool ready(std::string& why);
    ServiceReply stopHung(ServiceReply reply);

    std::string binary_;
    std::string directory_;
    SocketServiceConnection socket_;
    pid_t pid_ = -1;
    int restartsLeft_ = 1;
    bool listening_ = false;
};

}  // namespace velmo::mcp
