#pragma once

#include <chrono>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

#include "protocol/unique_fd.h"

namespace velmo {

struct SocketPathTooLong : std::runtime_error {
    explicit SocketPathTooLong(const std::string& path) : std::runtime_error("Socket path is too long for sockaddr_un: " + path) {}
};

// sockaddr_un keeps a terminating zero in its 104-byte path field on the
// platform this protocol was first built for; the limit is kept everywhere so
// a path that works for one service instance works for all.
inline constexpr std::size_t maximumSocketPathBytes = 103;

// What one listener allows its clients.
struct ListenerLimits {
    // Far above what a parent application opens, low enough that a flood of
    // connections cannot exhaust threads and descriptors.
    std::size_t maximumConnections = 1024;
    // A frame body that stops arriving for this long is dropped with its
    // connection; an idle connection between frames is never dropped.
    std::chrono::milliseconds stalledBodyLimit{60'000};
};

// The service's transport: a Unix-domain stream socket whose connections are
// served in parallel, each as a sequence of request and response frames.
class IPCListener {
public:
    // Bytes of one request payload in, bytes of one response payload out.
    using FrameHandler = std::function<std::string(std::string_view)>;

    using Limits = ListenerLimits;

    IPCListener(std::string socketPath, FrameHandler handler, Limits limits = {});
    // Stops accepting, ends every connection and waits for their threads.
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
    void acceptConnections(std::stop_token stop);
    // Serves the connection's frames; anything thrown on the way closes the
    // connection with a log line instead of ending the process.
    void serve(int clientFd);
    void serveFrames(int clientFd);
    // Joins the threads of connections that have ended.
    void reapFinished();

    struct Connection;
    std::string socketPath_;
    FrameHandler handler_;
    Limits limits_;
    UniqueFd listenFd_;
    std::mutex mutex_;
    std::list<Connection> connections_;
    std::jthread acceptThread_;
};

}  // namespace velmo
