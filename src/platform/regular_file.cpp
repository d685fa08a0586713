/*
 * Reads the start of a file into memory, checking its type on the open descriptor and not on the
 * path, so the file checked is the file read.
 */
#include "platform/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "protocol/unique_fd.h"

namespace velmo {

RegularFilePrefix readRegularFilePrefix(const std::string& path, std::size_t limit) {
    if (path.find('\0') != std::string::npos) return {{}, EINVAL};
    // Opening a FIFO blocks until a writer comes; without blocking it does not.
    UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!file) return {{}, errno};
    struct stat status {};
    if (::fstat(file.get(), &status) != 0) return {{}, errno};
    if (!S_ISREG(status.st_mode)) return {{}, EINVAL};
    RegularFilePrefix prefix;
    std::uint8_t buffer[64 * 1024];
    while (prefix.bytes.size() < limit) {
        // With a limit of 100000, the first read asks for 65536 bytes and, if filled, the next for
        // 34464.
        ssize_t count = ::read(file.get(), buffer, std::min(sizeof buffer, limit - prefix.bytes.size()));
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) return {{}, errno};
        // A file shorter than the limit is a success with fewer bytes.
        if (count == 0) break;
        prefix.bytes.insert(prefix.bytes.end(), buffer, buffer + count);
    }
    return prefix;
}

}  // namespace velmo
