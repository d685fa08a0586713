#pragma once

// Whom a process of this user may trust at the other end of the service's
// socket, by the kernel's word. The service holds its socket's directory and
// its peers to these rules; a client holds the service to them too, or it
// would hand its requests (clipboard text, typed text) to whoever bound the
// path first.

#include <sys/types.h>

#include <string>
#include <string_view>

namespace velmo {

enum class SocketTrust {
    trusted,
    directoryUnreadable,
    directoryIsSymbolicLink,
    directoryOwnedByAnotherUser,
    directoryOpenToOthers,
    peerUnknown,
    peerIsAnotherUser,
};

struct DirectoryFacts {
    bool symbolicLink = false;
    uid_t owner = 0;
    mode_t mode = 0;
};

// Whoever may replace entries in the socket's directory may move the socket
// away and bind their own in its place: the directory must be a real one
// that only this user (or root) controls, or a sticky one, where nobody
// else may remove what is ours.
SocketTrust directoryTrust(const DirectoryFacts& facts, uid_t self);

// Root may do anything a socket could hide, so it is no stranger.
SocketTrust peerTrust(uid_t peer, uid_t self);

// The same, read from the file system for the directory the socket path
// lies in (errno says why for directoryUnreadable), and from the kernel for
// a connected socket.
SocketTrust socketDirectoryTrust(const std::string& socketPath);
SocketTrust connectedPeerTrust(int fd);

// Why the socket is not trusted, as words that follow its path.
std::string_view distrustReason(SocketTrust trust);

}  // namespace velmo
