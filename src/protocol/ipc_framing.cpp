/*
 * Builds and reads length-prefixed frames and moves their bytes over a descriptor. A reader first
 * takes the 4 header bytes with readExactly, turns them into a length with decodeLength, then
 * reads that many payload bytes; encodeFrame and writeAll do the reverse. Both transfer loops
 * carry on after short transfers and interrupted calls.
 */
#include "protocol/ipc_framing.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace velmo {

std::string IPCFraming::encodeFrame(std::string_view payload) {
    // The header has 32 bits, so the payload must stay below 4 GiB for the length to be true.
    auto length = static_cast<std::uint32_t>(payload.size());
    std::string frame;
    frame.reserve(frameHeaderLength + payload.size());
    // Highest byte first: a length of 258 goes out as 0, 0, 1, 2.
    frame.push_back(static_cast<char>((length >> 24) & 0xFF));
    frame.push_back(static_cast<char>((length >> 16) & 0xFF));
    frame.push_back(static_cast<char>((length >> 8) & 0xFF));
    frame.push_back(static_cast<char>(length & 0xFF));
    frame.append(payload);
    return frame;
}

std::uint32_t IPCFraming::decodeLength(std::string_view header) {
    std::uint32_t length = 0;
    for (std::size_t index = 0; index < frameHeaderLength; ++index) {
        // Without the unsigned cast, a byte of 0x80 or more could be sign-extended and overwrite
        // the higher bits. The header must hold at least 4 bytes.
        length = (length << 8) | static_cast<unsigned char>(header[index]);
    }
    return length;
}

ReadResult readExactly(int fd, std::size_t count, std::optional<std::chrono::milliseconds> stallLimit) {
    // The buffer grows with what arrives, never with what a header claims:
    // a client that announces megabytes and sends nothing costs nothing.
    constexpr std::size_t chunk = 64 * 1024;
    ReadResult result;
    std::string& buffer = result.bytes;
    auto endWith = [&result](ReadEnd end, int error) {
        result.end = end;
        result.error = error;
        return std::move(result);
    };
    while (buffer.size() < count) {
        if (stallLimit) {
            pollfd waiting{fd, POLLIN, 0};
            // The limit starts afresh on each pass, so it bounds silence and not the whole
            // transfer.
            int ready = ::poll(&waiting, 1, static_cast<int>(stallLimit->count()));
            if (ready < 0 && errno == EINTR) continue;
            if (ready < 0) return endWith(ReadEnd::failed, errno);
            if (ready == 0) return endWith(ReadEnd::stalled, 0);
        }
        std::size_t filled = buffer.size();
        // For 150000 bytes with full reads, the steps are 65536, 65536 and 18928.
        buffer.resize(filled + std::min(chunk, count - filled));
        ssize_t received = ::read(fd, buffer.data() + filled, buffer.size() - filled);
        if (received <= 0) {
            // Saved at once, since later calls may change errno.
            int error = errno;
            // Drops the space that was not filled, so bytes holds only what arrived.
            buffer.resize(filled);
            if (received < 0 && error == EINTR) continue;
            return received == 0 ? endWith(ReadEnd::endOfStream, 0) : endWith(ReadEnd::failed, error);
        }
        buffer.resize(filled + static_cast<std::size_t>(received));
    }
    return result;
}

bool writeAll(int fd, std::string_view data) {
    std::size_t written = 0;
    while (written < data.size()) {
        // MSG_NOSIGNAL: a client that hung up must cost us an error return,
        // not the process.
        ssize_t sent = ::send(fd, data.data() + written, data.size() - written, MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        written += static_cast<std::size_t>(sent);
    }
    return true;
}

}  // namespace velmo
