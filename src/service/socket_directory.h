#pragma once

#include <string>

namespace velmo {

// Creates the socket's parent directory and any missing ancestors with mode
// 0700 and narrows an existing parent of our own to 0700. Throws the file
// system's error when a directory cannot be created.
void ensureSocketDirectory(const std::string& socketPath);

}  // namespace velmo
