#pragma once

// What an HTTP request must show before anything of it is read further:
// the token, an origin of the server's own, the path, a method the path
// takes, JSON, a body within the limit, a revision this server speaks. The
// first gate it fails answers it; nothing of it reaches a session.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velmo::mcp::http {

inline constexpr std::string_view mcpPath = "/mcp";

// The parts of a request's head the gates look at.
struct RequestHead {
    std::string method;
    std::string target;
    std::optional<std::string> authorization;
    std::optional<std::string> origin;
    std::optional<std::string> contentType;
    std::optional<std::string> protocolVersion;
    std::optional<std::uint64_t> contentLength;
};

struct GateRules {
    std::string token;
    std::vector<std::string> origins;  // the server's own
    std::uint64_t bodyLimit = 0;
};

struct Refusal {
    unsigned status = 400;
    std::string message;
    bool challenge = false;  // answers with WWW-Authenticate: Bearer
};

std::optional<Refusal> refusalOf(const RequestHead& head, const GateRules& rules);

// The origins a browser names for pages of this server: http://HOST:PORT
// and, for a loopback HOST, localhost and 127.0.0.1 at that port.
std::vector<std::string> ownOrigins(const std::string& origin, bool loopback, std::uint16_t port);

}  // namespace velmo::mcp::http
