#pragma once

// The HTTP transport's sessions by their Mcp-Session-Id: at most a cap of
// them at once (ending one frees its place), each ended after a while
// without requests. Ids are random, so that one client cannot name
// another's session.

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "mcp/http/http_session.h"

namespace velmo::mcp::http {

struct SessionLimits {
    std::size_t sessions = 64;
    std::chrono::seconds idle{1800};
};

class SessionTable {
public:
    using Factory = std::function<std::unique_ptr<HttpSession>()>;

    SessionTable(Factory factory, SessionLimits limits) : factory_(std::move(factory)), limits_(limits) {}

    struct Opened {
        std::string id;
        std::shared_ptr<HttpSession> session;
    };
    // A new session, unless as many as the cap are open.
    std::optional<Opened> open();
    std::shared_ptr<HttpSession> find(const std::string& id);
    // Ends and forgets the session; whether there was one.
    bool end(const std::string& id);
    void endIdle(std::chrono::steady_clock::time_point now);
    void endAll();

    const SessionLimits& limits() const { return limits_; }

private:
    Factory factory_;
    SessionLimits limits_;
    std::mutex mutex_;
    std::map<std::string, std::shared_ptr<HttpSession>, std::less<>> sessions_;
};

// 128 random bits as hex: visible ASCII, as the transport asks of an id.
std::string newSessionId();

}  // namespace velmo::mcp::http
