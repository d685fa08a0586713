#include "mcp/private_directory.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <vector>

#include "mcp/service_connection.h"

namespace velmo::mcp {

namespace {

constexpr std::size_t randomSuffixLength = 6;

// The server pid in a name of ours, "velmo-mcp-<pid>-XXXXXX".
std::optional<pid_t> serverOf(std::string_view name) {
    if (!name.starts_with(privateDirectoryPrefix)) return std::nullopt;
    name.remove_prefix(privateDirectoryPrefix.size());
    auto dash = name.find('-');
    if (dash == std::string_view::npos || name.size() - dash - 1 != randomSuffixLength) return std::nullopt;
    pid_t pid = 0;
    auto [end, error] = std::from_chars(name.data(), name.data() + dash, pid);
    if (error != std::errc() || end != name.data() + dash || pid <= 0) return std::nullopt;
    return pid;
}

bool ownDirectory(const std::filesystem::path& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode) && status.st_uid == ::geteuid();
}

// A pid that signals reach, or that belongs to another user, is a running
// process; a server in another pid namespace shows by its listening service.
bool stale(const std::filesystem::path& path) {
    auto server = serverOf(path.filename().string());
    if (!server || *server == ::getpid() || !ownDirectory(path)) return false;
    if (::kill(*server, 0) == 0 || errno != ESRCH) return false;
    return !acceptsConnections((path / serviceSocketName).string());
}

}  // namespace

std::string privateDirectoryBase() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::error_code unreadable;
    return runtime && *runtime && std::filesystem::is_directory(runtime, unreadable) ? runtime : "/tmp";
}

// mkdtemp creates the directory with mode 0700.
std::string makePrivateDirectory(const std::string& base) {
    std::string pattern = base + "/" + std::string(privateDirectoryPrefix) + std::to_string(::getpid()) + "-" + std::string(randomSuffixLength, 'X');
    if (!::mkdtemp(pattern.data())) return {};
    return pattern;
}

void removeStaleDirectories(const std::string& base) {
    std::vector<std::filesystem::path> left;
    std::error_code error;
    for (std::filesystem::directory_iterator entry(base, error), end; !error && entry != end; entry.increment(error)) {
        if (stale(entry->path())) left.push_back(entry->path());
    }
    for (const auto& path : left) {
        std::error_code ignored;
        // remove_all removes links, never what they point to.
        std::filesystem::remove_all(path, ignored);
        std::cerr << "[velmo-mcp] removed " << path.string() << ", left by a server that is gone\n";
    }
}

}  // namespace velmo::mcp
