#pragma once

// The directory the service's socket lives in when the server runs the
// service itself: only this user reaches it, and its name carries the pid of
// the server that made it, so that what a killed server left behind is
// recognised, and removed, by the next one.

#include <string>
#include <string_view>

namespace velmo::mcp {

inline constexpr std::string_view privateDirectoryPrefix = "velmo-mcp-";
inline constexpr std::string_view serviceSocketName = "service.sock";

// XDG_RUNTIME_DIR when it names a directory, else /tmp.
std::string privateDirectoryBase();

// A new directory "velmo-mcp-<pid>-XXXXXX" with mode 0700 in base, or empty
// when none could be made.
std::string makePrivateDirectory(const std::string& base);

// Removes the directories in base that a server of this user made and left
// when it was killed: named as above, owned by this user, their server gone
// and nothing listening in them. Nothing else is touched.
void removeStaleDirectories(const std::string& base);

}  // namespace velmo::mcp
