#include "service/socket_directory.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "protocol/socket_trust.h"

namespace velmo {

namespace {

// Creates the missing directories of the chain with mode 0700; says
// whether the last one was created here.
bool createDirectoryChain(const std::filesystem::path& directory) {
    if (directory.empty()) return false;
    struct stat status {};
    if (::stat(directory.c_str(), &status) == 0) {
        if (S_ISDIR(status.st_mode)) return false;
        throw std::filesystem::filesystem_error("cannot create directory", directory, std::make_error_code(std::errc::not_a_directory));
    }
    if (directory.has_parent_path() && directory.parent_path() != directory) createDirectoryChain(directory.parent_path());
    if (::mkdir(directory.c_str(), 0700) == 0) return true;
    if (errno == EEXIST) return false;
    throw std::filesystem::filesystem_error("cannot create directory", directory, std::error_code(errno, std::generic_category()));
}

// The rule is the one clients hold the service to (protocol/socket_trust.h).
void requireControlledDirectory(const std::filesystem::path& directory) {
    struct stat status {};
    if (::lstat(directory.c_str(), &status) != 0) {
        throw std::filesystem::filesystem_error("cannot inspect directory", directory, std::error_code(errno, std::generic_category()));
    }
    switch (directoryTrust({S_ISLNK(status.st_mode), status.st_uid, status.st_mode}, ::geteuid())) {
    case SocketTrust::trusted: return;
    case SocketTrust::directoryIsSymbolicLink: throw UnsafeSocketDirectory(directory.string() + " is a symbolic link");
    case SocketTrust::directoryOwnedByAnotherUser:
        throw UnsafeSocketDirectory(directory.string() + " is owned by another user (uid " + std::to_string(status.st_uid) + ")");
    case SocketTrust::directoryOpenToOthers: throw UnsafeSocketDirectory(directory.string() + " is writable by group or others and not sticky");
    case SocketTrust::directoryUnreadable:
    case SocketTrust::peerUnknown:
    case SocketTrust::peerIsAnotherUser: break;
    }
    throw UnsafeSocketDirectory(directory.string() + " cannot be trusted");
}

}  // namespace

void ensureSocketDirectory(const std::string& socketPath) {
    std::filesystem::path parent = std::filesystem::path(socketPath).parent_path();
    // A bare file name lives in the working directory, which is not ours to change.
    if (parent.empty()) return;
    // The umask may have narrowed the owner's own bits of what was created
    // here. A directory the service did not create is somebody's ($HOME, a
    // shared folder): its mode is theirs, and an unsafe one is refused as it
    // is, never narrowed.
    if (createDirectoryChain(parent)) (void)::chmod(parent.c_str(), 0700);
    requireControlledDirectory(parent);
}

}  // namespace velmo
