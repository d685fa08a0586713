#include "service/ipc_listener.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <thread>

#include "protocol/ipc_framing.h"
#include "protocol/socket_trust.h"
#include "platform/service_log.h"
#include "service/socket_directory.h"

namespace velmo {

// One served connection. Its descriptor is closed under the listener's lock
// when it ends, so that the destructor never shuts down a number that the
// system has already handed to somebody else.
struct IPCListener::Connection {
    UniqueFd fd;
    std::atomic<bool> finished{false};
    std::thread thread;
};

namespace {

[[noreturn]] void throwPosixError(int error) {
    throw std::system_error(error == 0 ? EIO : error, std::generic_category());
}

// The socket's mode already keeps other users out, but a wrong umask, a
// directory mode changed by hand or a path in a shared directory would let
// them in; the kernel's word on the peer is what settles it.
bool peerIsAllowed(int clientFd) { return connectedPeerTrust(clientFd) == SocketTrust::trusted; }

}  // namespace

namespace {

std::pair<sockaddr_un, socklen_t> socketAddress(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());
    return {address, static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size())};
}

bool somebodyListensAt(const std::string& path) {
    UniqueFd probe(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!probe) return false;
    auto [address, addressLength] = socketAddress(path);
    return ::connect(probe.get(), reinterpret_cast<const sockaddr*>(&address), addressLength) == 0;
}

// The last words of a connection that an exception ended; saying them must
// not throw in its turn (memory may be what ran out).
void logConnectionEnded(std::string_view why) noexcept {
    try {
        logLimited("unexpected connection error", std::string(logPrefix) + "connection ended by an unexpected error: " + std::string(why));
    } catch (...) {
    }
}

}  // namespace

void IPCListener::serve(int clientFd) {
    try {
        serveFrames(clientFd);
    } catch (const std::exception& error) {
        logConnectionEnded(error.what());
    } catch (...) {
        logConnectionEnded("one of no known kind");
    }
}

void IPCListener::serveFrames(int clientFd) {
    while (true) {
        auto header = readExactly(clientFd, frameHeaderLength);
        if (!header) break;
        std::uint32_t length = IPCFraming::decodeLength(header.bytes);
        if (length > maximumInboundPayloadLength) {
            logLimited("oversized frame", std::string(logPrefix) + "framing error: payload too large " + std::to_string(length));
            break;
        }
        std::string payload;
        if (length > 0) {
            // A body that stops arriving holds a thread and its bytes: it is
            // dropped after a generous pause.
            auto body = readExactly(clientFd, length, limits_.stalledBodyLimit);
            if (!body) break;
            payload = std::move(body.bytes);
        }
        if (!writeAll(clientFd, IPCFraming::encodeFrame(handler_(payload)))) break;
    }
}

IPCListener::IPCListener(std::string socketPath, FrameHandler handler, Limits limits)
    : socketPath_(std::move(socketPath)), handler_(std::move(handler)), limits_(limits) {}

IPCListener::~IPCListener() {
    // Shutting the descriptors down ends a blocked accept and every blocked
    // read; a request being handled finishes and its answer goes nowhere.
    acceptThread_.request_stop();
    if (listenFd_) ::shutdown(listenFd_.get(), SHUT_RDWR);
    if (acceptThread_.joinable()) acceptThread_.join();
    {
        std::lock_guard lock(mutex_);
        for (auto& connection : connections_) {
            if (connection.fd) ::shutdown(connection.fd.get(), SHUT_RDWR);
        }
    }
    for (auto& connection : connections_) connection.thread.join();
}

const std::string& IPCListener::socketPath() const { return socketPath_; }

int IPCListener::listenFd() const { return listenFd_.get(); }

void IPCListener::reapFinished() {
    std::lock_guard lock(mutex_);
    for (auto connection = connections_.begin(); connection != connections_.end();) {
        if (!connection->finished) {
            ++connection;
            continue;
        }
        connection->thread.join();
        connection = connections_.erase(connection);
    }
}

void IPCListener::acceptConnections(std::stop_token stop) {
    while (!stop.stop_requested()) {
        int clientFd = ::accept4(listenFd_.get(), nullptr, nullptr, SOCK_CLOEXEC);
        if (clientFd < 0) {
            if (errno == EINTR) continue;
            // Descriptor exhaustion passes; ending the loop would leave
            // the service deaf for the rest of its life.
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM || errno == ECONNABORTED) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                continue;
            }
            if (!stop.stop_requested()) logLine(std::string(logPrefix) + "accept error: " + std::to_string(errno));
            break;
        }
        UniqueFd client(clientFd);
        if (!peerIsAllowed(client.get())) continue;
        reapFinished();
        std::lock_guard lock(mutex_);
        if (connections_.size() >= limits_.maximumConnections) {
            logLimited("connection ceiling", std::string(logPrefix) + "too many connections; closing a new one");
            continue;
        }
        Connection& connection = connections_.emplace_back();
        connection.fd = std::move(client);
        try {
            connection.thread = std::thread([this, &connection] {
                serve(connection.fd.get());
                std::lock_guard ended(mutex_);
                connection.fd.reset();
                connection.finished = true;
            });
        } catch (const std::system_error&) {
            connections_.pop_back();
        }
    }
}

void IPCListener::start() {
    const std::string& path = socketPath_;

    if (path.size() > maximumSocketPathBytes) throw SocketPathTooLong(path);
    ensureSocketDirectory(path);

    // Only a stale socket is removed: one that a running service still
    // answers on is that service's, and any other file at the path is
    // somebody's data; binding then fails instead.
    struct stat existing {};
    if (::lstat(path.c_str(), &existing) == 0 && S_ISSOCK(existing.st_mode)) {
        if (somebodyListensAt(path)) throw std::runtime_error("a service is already listening at " + path);
        (void)::unlink(path.c_str());
    }

    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) throwPosixError(errno);
    auto [address, addressLength] = socketAddress(path);
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), addressLength) != 0) throwPosixError(errno);
    (void)::chmod(path.c_str(), 0600);
    // The system's own ceiling: a burst of clients waits in the queue
    // instead of being refused.
    if (::listen(fd.get(), SOMAXCONN) != 0) throwPosixError(errno);

    listenFd_ = std::move(fd);
    acceptThread_ = std::jthread([this](std::stop_token stop) { acceptConnections(stop); });
}

}  // namespace velmo
