#pragma once

// A test client that speaks the service's framing over a real socket.

#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "protocol/ipc_framing.h"
#include "protocol/json_text.h"

namespace velmo::testing {

class SocketClient {
public:
    explicit SocketClient(const std::string& path) {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.data(), std::min(path.size(), sizeof address.sun_path - 1));
        if (::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
        // A hung service must fail a test, not hang it.
        timeval timeout{10, 0};
        if (fd_ >= 0) ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    }
    ~SocketClient() { close(); }
    SocketClient(const SocketClient&) = delete;
    SocketClient& operator=(const SocketClient&) = delete;

    bool connected() const { return fd_ >= 0; }
    int fd() const { return fd_; }

    // Whether the service has read every byte sent so far: the kernel counts
    // a stream socket's sent bytes until the peer has taken them. A request
    // read whole is a request the service has begun to handle.
    bool sentBytesAllRead() const {
        int queued = -1;
        return ::ioctl(fd_, SIOCOUTQ, &queued) == 0 && queued == 0;
    }

    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

    bool sendRaw(std::string_view bytes) { return writeAll(fd_, bytes); }
    bool sendFrame(std::string_view payload) { return sendRaw(IPCFraming::encodeFrame(payload)); }

    std::optional<std::string> readFrame() {
        auto header = readExactly(fd_, frameHeaderLength);
        if (!header) return std::nullopt;
        std::uint32_t length = IPCFraming::decodeLength(header.bytes);
        if (length == 0) return std::string();
        auto body = readExactly(fd_, length);
        if (!body) return std::nullopt;
        return std::move(body.bytes);
    }

    std::optional<JSONValue> request(std::string_view payload) {
        if (!sendFrame(payload)) return std::nullopt;
        auto response = readFrame();
        if (!response) return std::nullopt;
        return readJSON(*response);
    }

    // True when the service closed the connection (end of stream).
    bool closedByPeer() {
        char byte;
        ssize_t received = ::recv(fd_, &byte, 1, 0);
        return received == 0;
    }

private:
    int fd_ = -1;
};

// One request of that kind on a connection of its own; the answer, or null
// when none came. A null payload is left out of the envelope.
inline JSONValue requestOf(const std::string& socketPath, const std::string& kind, const JSONValue& payload) {
    SocketClient client(socketPath);
    JSONValue body{{"kind", kind}, {"requestId", "test"}};
    if (!payload.is_null()) body["payload"] = payload;
    return client.request(body.dump()).value_or(JSONValue());
}

// A payload naming an element of an observation's result (or of a related
// surface in it), with the whole test screen as the hot zone.
inline JSONValue aimedAtElement(const JSONValue& observed, const JSONValue& element, int pid) {
    return {{"stateId", observed["stateId"]},
            {"elementId", element["elementId"]},
            {"expectedWindowSignature", observed["windowSignature"]},
            {"boundary", {{"x", 0}, {"y", 0}, {"width", 1280}, {"height", 800}}},
            {"expectedTargetPid", pid}};
}

inline bool waitForSocket(const std::string& path, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        SocketClient client(path);
        if (client.connected()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

inline std::string ping(std::string_view requestId) {
    return R"({"kind":"diagnostics.ping","requestId":")" + std::string(requestId) + R"("})";
}

}  // namespace velmo::testing
