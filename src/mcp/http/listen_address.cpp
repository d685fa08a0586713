#include "mcp/http/listen_address.h"

#include <arpa/inet.h>

#include <charconv>

namespace velmo::mcp::http {

namespace {

constexpr std::string_view defaultHost = "127.0.0.1";

std::optional<std::uint16_t> portOf(std::string_view text) {
    unsigned value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value > 65535) return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

// The numeric address and whether it is a loopback one; absent for anything
// but an address literal or localhost (a name would need a lookup whose
// answer could change under the server).
std::optional<std::pair<std::string, bool>> numericAddress(const std::string& host) {
    if (host == "localhost") return std::pair{std::string(defaultHost), true};
    in_addr v4{};
    if (::inet_pton(AF_INET, host.c_str(), &v4) == 1) return std::pair{host, (ntohl(v4.s_addr) >> 24) == 127};
    in6_addr v6{};
    if (::inet_pton(AF_INET6, host.c_str(), &v6) == 1) return std::pair{host, IN6_IS_ADDR_LOOPBACK(&v6) != 0};
    return std::nullopt;
}

}  // namespace

std::optional<ListenAddress> parseListenAddress(std::string_view text) {
    std::size_t colon = text.rfind(':');
    std::string host(colon == std::string_view::npos ? defaultHost : text.substr(0, colon));
    auto port = portOf(colon == std::string_view::npos ? text : text.substr(colon + 1));
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    auto numeric = numericAddress(host);
    if (!port || !numeric) return std::nullopt;
    return ListenAddress{host, numeric->first, *port, numeric->second};
}

std::string urlHost(const ListenAddress& address) {
    return address.host.find(':') == std::string::npos ? address.host : "[" + address.host + "]";
}

std::string originOf(const ListenAddress& address, std::uint16_t port) { return "http://" + urlHost(address) + ":" + std::to_string(port); }

}  // namespace velmo::mcp::http
