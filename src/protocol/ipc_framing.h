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

// How a read of a fixed number of bytes ended. A peer that hung up, a peer
// that went silent and a broken descriptor call for different answers.
enum class ReadEnd {
    complete,     // every byte arrived
    endOfStream,  // the peer closed its end first
    stalled,      // no byte arrived for the stall limit
    failed,       // the read itself failed; error holds errno
};

struct ReadResult {
    ReadEnd end = ReadEnd::complete;
    std::string bytes;  // every byte asked for when complete, else what came first
    int error = 0;

    explicit operator bool() const { return end == ReadEnd::complete; }
};

// Exactly count bytes, or how the read ended short of them; with a
// stallLimit, a stretch that long without a byte ends it.
ReadResult readExactly(int fd, std::size_t count, std::optional<std::chrono::milliseconds> stallLimit = std::nullopt);

// Every byte, or false. Never raises SIGPIPE when the peer has gone away.
bool writeAll(int fd, std::string_view data);

}  // namespace velmo
