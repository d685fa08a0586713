#include "input/foreground_input_coordinator.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string_view>
#include <system_error>
#include <utility>

#include "input/input_messages.h"
#include "platform/platform.h"
#include "platform/service_log.h"
#include "protocol/service_error.h"

namespace velmo {

namespace {

constexpr double minimumIdleSeconds = 0.3;
constexpr const char* lockFileName = "foreground-input.lock";

constexpr std::array userInputKinds{InputEventKind::keyDown, InputEventKind::leftMouseDown, InputEventKind::rightMouseDown, InputEventKind::mouseMoved};

struct LockPathOverride {
    std::mutex mutex;
    std::optional<std::string> path;
};

LockPathOverride& lockPathOverride() {
    static LockPathOverride instance;
    return instance;
}

// Closes on every path that does not hand the descriptor on.
class Descriptor {
public:
    explicit Descriptor(int descriptor) : descriptor_(descriptor) {}
    ~Descriptor() {
        if (descriptor_ >= 0) ::close(descriptor_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int get() const { return descriptor_; }
    int take() { return std::exchange(descriptor_, -1); }

private:
    int descriptor_;
};

[[noreturn]] void throwBusy(std::string_view message) { throw VelmoComputerUseError::foregroundInputBusy(std::string(message)); }

constexpr std::string_view directoryWords = "The desktop input coordination directory ";
constexpr std::string_view lockFileWords = "The desktop input coordination lock ";

// A lock place that is not the user's own and private could be held by
// somebody else for ever: a directory planted under /tmp by another account
// (or opened to it) keeps every foreground operation of this user waiting.
// It is refused as what it is, named and logged, never answered as busy,
// which clients retry.
[[noreturn]] void refuseLockPlace(std::string_view words, const std::string& path, const std::string& reason) {
    std::string message = std::string(words) + path + " cannot be used (" + reason + "); foreground input stays off until it is removed.";
    logLimited("foreground lock place " + path, std::string(logPrefix) + "foreground input refused: " + message);
    throw VelmoComputerUseError::osEventFailed(std::move(message));
}

std::string ownerWords(uid_t owner) { return "it belongs to uid " + std::to_string(owner); }

// Why the entry is not this user's private directory; none when it is.
std::optional<std::string> directoryFault(const struct stat& entry) {
    if (S_ISLNK(entry.st_mode)) return "it is a symbolic link";
    if (!S_ISDIR(entry.st_mode)) return "it is not a directory";
    if (entry.st_uid != ::geteuid()) return ownerWords(entry.st_uid);
    if ((entry.st_mode & 0777) != 0700) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(entry.st_mode & 0777));
        return std::string("its mode is ") + mode + ", not 0700";
    }
    return std::nullopt;
}

// Why the opened entry is not this user's own lock file; none when it is.
std::optional<std::string> lockFileFault(const struct stat& entry) {
    if (!S_ISREG(entry.st_mode)) return "it is not a plain file";
    if (entry.st_uid != ::geteuid()) return ownerWords(entry.st_uid);
    return std::nullopt;
}

[[noreturn]] void throwSystemError(const std::string& call, const std::string& path) {
    throw std::system_error(errno, std::generic_category(), call + " " + path);
}

double measuredIdleSeconds() {
    EventPosting& events = *platform().events;
    double idle = events.secondsSinceLastInput(userInputKinds.front());
    for (InputEventKind kind : userInputKinds) idle = std::min(idle, events.secondsSinceLastInput(kind));
    return idle;
}

std::string parentDirectory(const std::string& path) {
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string lastComponent(const std::string& path) {
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Creates the directory and any missing parents with mode 0700; an existing
// entry of any kind is left for the checks that follow.
void createDirectoryChain(const std::string& directory) {
    for (std::size_t slash = directory.find('/', 1);; slash = directory.find('/', slash + 1)) {
        std::string prefix = directory.substr(0, slash);
        if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) throwSystemError("mkdir", prefix);
        if (slash == std::string::npos) return;
    }
}

// The directory is opened without following a link and must be the very
// entry whose type, owner and mode were checked, so that nothing swapped in
// between is used.
Descriptor openCheckedDirectory(const std::string& directory) {
    struct stat entry{};
    if (::lstat(directory.c_str(), &entry) != 0) throwSystemError("lstat", directory);
    if (auto fault = directoryFault(entry)) refuseLockPlace(directoryWords, directory, *fault);
    Descriptor opened(::open(directory.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (opened.get() < 0 && errno != ELOOP && errno != ENOTDIR) throwBusy(input_message::coordinationDirectoryUnavailable);
    struct stat confirmed{};
    if (opened.get() < 0 || ::fstat(opened.get(), &confirmed) != 0 || confirmed.st_dev != entry.st_dev || confirmed.st_ino != entry.st_ino) {
        refuseLockPlace(directoryWords, directory, "it changed while it was opened");
    }
    return Descriptor(opened.take());
}

}  // namespace

ForegroundInputCoordinator::Lease& ForegroundInputCoordinator::Lease::operator=(Lease&& other) noexcept {
    if (this != &other) {
        release();
        descriptor_ = std::exchange(other.descriptor_, -1);
    }
    return *this;
}

void ForegroundInputCoordinator::Lease::release() {
    if (descriptor_ < 0) return;
    ::flock(descriptor_, LOCK_UN);
    ::close(descriptor_);
    descriptor_ = -1;
}

std::string ForegroundInputCoordinator::defaultLockPath() {
    return "/tmp/com.velmo.computer-use-" + std::to_string(static_cast<std::uint32_t>(::geteuid())) + "/" + lockFileName;
}

std::string ForegroundInputCoordinator::lockPathInUse() {
    LockPathOverride& redirect = lockPathOverride();
    std::lock_guard lock(redirect.mutex);
    return redirect.path.value_or(defaultLockPath());
}

void ForegroundInputCoordinator::redirectLockPathForTests(std::optional<std::string> lockPath) {
    LockPathOverride& redirect = lockPathOverride();
    std::lock_guard lock(redirect.mutex);
    redirect.path = std::move(lockPath);
}

ForegroundInputCoordinator::Lease ForegroundInputCoordinator::acquire(const std::string& lockPath, std::optional<double> idleSeconds) {
    double idle = idleSeconds ? *idleSeconds : measuredIdleSeconds();
    // Written so that NaN is refused too.
    if (!(idle >= minimumIdleSeconds)) throwBusy(input_message::userInputActive);

    std::string directory = parentDirectory(lockPath);
    createDirectoryChain(directory);
    Descriptor directoryDescriptor = openCheckedDirectory(directory);

    // The lock file is not followed through a link either, nor opened if it
    // is anything but a plain file of this user's (no other account can
    // plant one in a private directory, but root can).
    Descriptor lockFile(
        ::openat(directoryDescriptor.get(), lastComponent(lockPath).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600));
    if (lockFile.get() < 0 && errno == ELOOP) refuseLockPlace(lockFileWords, lockPath, "it is a symbolic link");
    struct stat opened{};
    if (lockFile.get() < 0 || ::fstat(lockFile.get(), &opened) != 0) throwBusy(input_message::coordinationLockUnavailable);
    if (auto fault = lockFileFault(opened)) refuseLockPlace(lockFileWords, lockPath, *fault);
    if (::flock(lockFile.get(), LOCK_EX | LOCK_NB) != 0) throwBusy(input_message::foregroundInputOwned);
    return Lease(lockFile.take());
}

void ForegroundInputCoordinator::validateMode(const std::optional<std::string>& mode) {
    if (!mode || *mode == "background" || *mode == "foreground") return;
    throw VelmoComputerUseError::invalidArgument(std::string(input_message::invalidExecutionMode));
}

}  // namespace velmo
