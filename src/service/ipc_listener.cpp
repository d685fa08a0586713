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
#include <system_error>
#include <thread>

#include "service/dispatch_table.h"
#include "service/ipc_framing.h"
#include "service/service_log.h"
#include "service/socket_directory.h"

namespace velmo {

struct IPCListener::State {
    std::string socketPath;
    FrameHandler handler;
    std::atomic<int> listenFd{-1};
    std::atomic<bool> running{false};
};

namespace {

[[noreturn]] void throwPosixError(int error) {
    throw std::system_error(error == 0 ? EIO : error, std::generic_category());
}

// The socket's mode already keeps other users out, but a wrong umask, a
// directory mode changed by hand or a path in a shared directory would let
// them in; the kernel's word on the peer is what settles it.
bool peerIsAllowed(int clientFd) {
    struct ucred credentials {};
    socklen_t length = sizeof credentials;
    if (::getsockopt(clientFd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return false;
    return credentials.uid == ::geteuid() || credentials.uid == 0;
}

void serveConnection(const IPCListener::FrameHandler& handler, int clientFd) {
    while (true) {
        auto header = readExactly(clientFd, frameHeaderLength);
        if (!header) break;
        std::uint32_t length = IPCFraming::decodeLength(*header);
        if (length > maximumInboundPayloadLength) {
            logLine(std::string(logPrefix) + "framing error: payload too large " + std::to_string(length));
            break;
        }
        std::string payload;
        if (length > 0) {
            auto body = readExactly(clientFd, length);
            if (!body) break;
            payload = std::move(*body);
        }
        if (!writeAll(clientFd, IPCFraming::encodeFrame(handler(payload)))) break;
    }
    ::close(clientFd);
}

}  // namespace

IPCListener::IPCListener(std::string socketPath) : IPCListener(std::move(socketPath), &handleFramePayload) {}

IPCListener::IPCListener(std::string socketPath, FrameHandler handler) : state_(std::make_shared<State>()) {
    state_->socketPath = std::move(socketPath);
    state_->handler = std::move(handler);
}

IPCListener::~IPCListener() {
    // The service never destroys its listener; tests do, and the accept
    // thread must then stop instead of serving a closed descriptor.
    int fd = state_->listenFd.exchange(-1);
    state_->running = false;
    if (fd >= 0) {
        ::shutdown(fd, SHUT_RDWR);
        ::close(fd);
    }
}

const std::string& IPCListener::socketPath() const { return state_->socketPath; }

int IPCListener::listenFd() const { return state_->listenFd.load(); }

void IPCListener::start() {
    const std::string& path = state_->socketPath;

    // Only a socket is removed: a stale one from an earlier run is expected,
    // but any other file at the path is somebody's data, and binding over it
    // then fails instead.
    struct stat existing {};
    if (::lstat(path.c_str(), &existing) == 0 && S_ISSOCK(existing.st_mode)) (void)::unlink(path.c_str());

    ensureSocketDirectory(path);

    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throwPosixError(errno);

    if (path.size() > maximumSocketPathBytes) {
        ::close(fd);
        throw SocketPathTooLong(path);
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());
    auto addressLength = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size());

    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), addressLength) != 0) {
        int error = errno;
        ::close(fd);
        throwPosixError(error);
    }
    (void)::chmod(path.c_str(), 0600);
    if (::listen(fd, 16) != 0) {
        int error = errno;
        ::close(fd);
        throwPosixError(error);
    }

    state_->listenFd = fd;
    state_->running = true;
    std::thread([state = state_] {
        while (state->running) {
            int listenFd = state->listenFd.load();
            if (listenFd < 0) break;
            int clientFd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (clientFd < 0) {
                if (errno == EINTR) continue;
                // Descriptor exhaustion passes; ending the loop would leave
                // the service deaf for the rest of its life.
                if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM || errno == ECONNABORTED) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                    continue;
                }
                if (state->running) logLine(std::string(logPrefix) + "accept error: " + std::to_string(errno));
                break;
            }
            if (!peerIsAllowed(clientFd)) {
                ::close(clientFd);
                continue;
            }
            try {
                std::thread(serveConnection, state->handler, clientFd).detach();
            } catch (const std::system_error&) {
                ::close(clientFd);
            }
        }
    }).detach();
}

}  // namespace velmo
