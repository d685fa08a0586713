#pragma once

// Reading a file that a client names.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace velmo {

struct RegularFilePrefix {
    std::vector<std::uint8_t> bytes;
    int error = 0;  // an errno value; 0 when the bytes were read
};

// At most limit bytes from the start of the regular file at path. Anything
// else is refused with EINVAL before a byte is read: a FIFO or a device would
// hold the reading thread and its descriptor for as long as nobody writes.
// So is a path with a NUL character, which the system would cut short and
// read another file than the one named.
RegularFilePrefix readRegularFilePrefix(const std::string& path, std::size_t limit);

}  // namespace velmo
