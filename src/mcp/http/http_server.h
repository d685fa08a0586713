#pragma once

// The MCP Streamable HTTP transport at /mcp: every request passes the gates
// (token, origin, path, method, JSON, size, revision) before a session sees
// it; initialize opens a session, Mcp-Session-Id names it after, DELETE
// ends it. A request must arrive whole within a deadline, and an answer
// that cannot be written is dropped: no client holds up another.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "mcp/http/http_session.h"
#include "mcp/http/listen_address.h"
#include "mcp/http/session_table.h"

namespace velmo::mcp::http {

struct HttpSettings {
    ListenAddress address;
    std::string token;
    std::uint64_t bodyLimit = 0;
    SessionLimits sessions;
    // From a request's first byte to its last, and between requests.
    std::chrono::seconds requestDeadline{30};
    // Connections beyond this are closed as they come.
    std::size_t connections = 512;
};

using SessionMaker = std::function<std::unique_ptr<HttpSession>(TaskPost post)>;

class HttpServer {
public:
    HttpServer(HttpSettings settings, SessionMaker maker);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Binds the address and listens; why not, when it cannot.
    std::optional<std::string> listen();
    // The port bound: the one asked for, or the free one 0 picked.
    std::uint16_t port() const;
    // Until SIGTERM or SIGINT: then every session ends, what runs is given
    // up, and it returns within seconds.
    void run();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace velmo::mcp::http
