#pragma once

// The service as the MCP server's own child, the way the parent application
// runs it: on a socket in a private directory, started at once, waited for on
// first use, started again when it dies (at once, then after growing waits
// while it keeps dying without answering), ended when it hangs, and stopped
// with the server. Several sessions may call it at once: their calls share
// the child and its restarts, and run side by side once it listens.

#include <sys/types.h>

#include <chrono>
#include <mutex>
#include <string>
#include <string_view>

#include "mcp/call_cancellation.h"
#include "mcp/restart_backoff.h"
#include "mcp/service_connection.h"
#include "mcp/shared_service.h"

namespace velmo::mcp {

struct ServiceChildSettings {
    std::chrono::milliseconds stallLimit = defaultAnswerStallLimit;
    // The waits between starts of a service that dies without answering.
    std::chrono::milliseconds firstRestartWait = std::chrono::seconds(1);
    std::chrono::milliseconds longestRestartWait = std::chrono::seconds(30);
    CallCancellation* cancellation = nullptr;
};

class ServiceChild final : public ServiceConnection, public SharedService {
public:
    explicit ServiceChild(std::string serviceBinary, ServiceChildSettings settings = {});
    ~ServiceChild() override;

    ServiceChild(const ServiceChild&) = delete;
    ServiceChild& operator=(const ServiceChild&) = delete;

    ServiceReply call(std::string_view kind, const JSONValue& payload) override;
    // The same under another cancellation than the settings' one.
    ServiceReply call(std::string_view kind, const JSONValue& payload, CallCancellation* cancellation) override;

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
    bool waitUntilListening(std::chrono::milliseconds limit, CallCancellation* cancellation);
    // Whether a usable child is there, starting one again if it died and the
    // back-off allows.
    bool ready(std::string& why, CallCancellation* cancellation);
    ServiceReply notReady(const std::string& why, CallCancellation* cancellation) const;
    // The reply as the way it went calls for: a hung service is ended, a
    // connection dropped is told apart from a death.
    ServiceReply settled(ServiceReply reply);
    ServiceReply stopHung(ServiceReply reply);
    ServiceReply dropped(ServiceReply reply);

    std::string binary_;
    std::string directory_;
    CallCancellation* cancellation_;
    SocketServiceConnection socket_;
    std::chrono::milliseconds stallLimit_;
    RestartBackoff backoff_;
    // The child's state: held while it is checked, started or ended, never
    // while a call waits for its answer.
    std::mutex lifecycle_;
    pid_t pid_ = -1;
    bool listening_ = false;
};

}  // namespace velmo::mcp
