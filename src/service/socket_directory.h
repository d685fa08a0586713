#pragma once

#include <stdexcept>
#include <string>

namespace velmo {

// The socket's directory lets somebody else replace the socket.
struct UnsafeSocketDirectory : std::runtime_error {
    explicit UnsafeSocketDirectory(const std::string& why) : std::runtime_error("unsafe socket directory: " + why) {}
};

// Creates the socket's parent directory and any missing ancestors with mode
// 0700; an existing parent keeps its mode. Throws the file system's error
// when a directory cannot be created, and UnsafeSocketDirectory when the
// parent is a symbolic link, is owned by neither us nor root, or is writable
// by group or others without the sticky bit.
void ensureSocketDirectory(const std::string& socketPath);

}  // namespace velmo
