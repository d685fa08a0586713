#pragma once

// Where the HTTP transport listens: `[HOST:]PORT`, HOST an address (IPv6 in
// brackets) or localhost, 127.0.0.1 when left out; port 0 lets the system
// pick a free one.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmo::mcp::http {

struct ListenAddress {
    std::string host;     // as written, without brackets
    std::string address;  // the numeric address bound
    std::uint16_t port = 0;
    bool loopback = true;
};

std::optional<ListenAddress> parseListenAddress(std::string_view text);

// HOST as a URL carries it: an IPv6 address in brackets.
std::string urlHost(const ListenAddress& address);

// http://HOST:PORT, with the port bound.
std::string originOf(const ListenAddress& address, std::uint16_t port);

}  // namespace velmo::mcp::http
