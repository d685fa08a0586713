/*
 * Opens a stream connection to a Unix socket path and reports failure through an empty descriptor
 * and errno.
 */
#include "protocol/unix_socket.h"

#include <sys/socket.h>
#include <sys/un.h>

#include <cerrno>
#include <cstring>

namespace velmo {

UniqueFd connectUnixSocket(const std::string& path) {
    sockaddr_un address{};
    // Equality is refused too, leaving room for the terminating zero that the zeroed address
    // supplies after the copied path.
    if (path.size() >= sizeof address.sun_path) {
        errno = ENAMETOOLONG;
        return UniqueFd();
    }
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) return fd;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return fd;
    int reason = errno;
    fd.reset();
    errno = reason;  // close must not hide why the connection failed
    return fd;
}

}  // namespace velmo
