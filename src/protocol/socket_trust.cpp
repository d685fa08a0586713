#include "protocol/socket_trust.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

namespace velmo {

SocketTrust directoryTrust(const DirectoryFacts& facts, uid_t self) {
    if (facts.symbolicLink) return SocketTrust::directoryIsSymbolicLink;
    if (facts.owner != self && facts.owner != 0) return SocketTrust::directoryOwnedByAnotherUser;
    bool writableByOthers = (facts.mode & (S_IWGRP | S_IWOTH)) != 0;
    if (writableByOthers && (facts.mode & S_ISVTX) == 0) return SocketTrust::directoryOpenToOthers;
    return SocketTrust::trusted;
}

SocketTrust peerTrust(uid_t peer, uid_t self) { return peer == self || peer == 0 ? SocketTrust::trusted : SocketTrust::peerIsAnotherUser; }

SocketTrust socketDirectoryTrust(const std::string& socketPath) {
    std::filesystem::path directory = std::filesystem::path(socketPath).parent_path();
    if (directory.empty()) directory = ".";
    struct stat status {};
    if (::lstat(directory.c_str(), &status) != 0) return SocketTrust::directoryUnreadable;
    return directoryTrust({S_ISLNK(status.st_mode), status.st_uid, status.st_mode}, ::geteuid());
}

SocketTrust connectedPeerTrust(int fd) {
    struct ucred credentials {};
    socklen_t length = sizeof credentials;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 || length != sizeof credentials) return SocketTrust::peerUnknown;
    return peerTrust(credentials.uid, ::geteuid());
}

std::string_view distrustReason(SocketTrust trust) {
    switch (trust) {
    case SocketTrust::trusted: return "is trusted";
    case SocketTrust::directoryUnreadable: return "lies in a directory that cannot be inspected";
    case SocketTrust::directoryIsSymbolicLink: return "lies in a directory that is a symbolic link";
    case SocketTrust::directoryOwnedByAnotherUser: return "lies in a directory of another user";
    case SocketTrust::directoryOpenToOthers: return "lies in a directory that group or others may write and that is not sticky";
    case SocketTrust::peerUnknown: return "is served by a process whose credentials cannot be read";
    case SocketTrust::peerIsAnotherUser: return "is served by a process of another user";
    }
    return "is not trusted";
}

}  // namespace velmo
