#pragma once

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace velmo {

struct SocketPathTooLong : std::runtime_error {
    explicit SocketPathTooLong(const std::string& path) : std::runtime_error("Socket path is too long for sockaddr_un: " + path) {}
};

// sockaddr_un keeps a terminating zero in its 104-byte path field on the
// platform this protocol was first built for; the limit is kept everywhere so
// a path that works for one service instance works for all.
inline constexpr std::size_t maximumSocketPathBytes = 103;

// The service's transport: a Unix-domain stream socket whose connections are
// served in parallel, each as a sequence of request and response frames.
class IPCListener {
public:
    // Bytes of one request payload in, bytes of one response payload out.
    using FrameHandler = std::function<std::string(std::string_view)>;

    explicit IPCListener(std::string socketPath);
    IPCListener(std::string socketPath, FrameHandler handler);
    ~IPCListener();

    IPCListener(const IPCListener&) = delete;
    IPCListener& operator=(const IPCListener&) = delete;

    // Prepares the directory, binds, listens and starts accepting. Throws
    // SocketPathTooLong, std::system_error for a failed socket call, or the
    // file system's error for the directory.
    void start();

    const std::string& socketPath() const;
    int listenFd() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace velmo
