#pragma once

// The client end of the service's socket.

#include <string>

#include "protocol/unique_fd.h"

namespace velmo {

// A connected stream socket to the path, or an empty descriptor with errno
// saying why (ENAMETOOLONG for a path the address cannot hold).
UniqueFd connectUnixSocket(const std::string& path);

}  // namespace velmo
