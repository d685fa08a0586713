#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmo {

// A frame is a 4-byte big-endian length followed by that many bytes of JSON.
inline constexpr std::size_t frameHeaderLength = 4;
// Inbound payloads above this are refused before any of their bytes is read.
inline constexpr std::uint32_t maximumInboundPayloadLength = 4'194'304;

class IPCFraming {
public:
    static std::string encodeFrame(std::string_view payload);
    static std::uint32_t decodeLength(std::string_view header);
};

// Exactly count bytes, or nothing on end of stream or a read error, or when
// no byte arrives for stallLimit.
std::optional<std::string> readExactly(int fd, std::size_t count, std::optional<std::chrono::milliseconds> stallLimit = std::nullopt);

// Every byte, or false. Never raises SIGPIPE when the peer has gone away.
bool writeAll(int fd, std::string_view data);

}  // namespace velmo
