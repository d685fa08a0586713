#include "input/foreground_input_coordinator.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <mutex>
#include <system_error>
#include <utility>

#include "input/input_messages.h"
#include "platform/platform.h"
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
// entry whose type and owner were checked, so that nothing swapped in
// between is used.
Descriptor openCheckedDirectory(const std::string& directory) {
    struct stat entry{};
    if (::lstat(directory.c_str(), &entry) != 0) throwSystemError("lstat", directory);
    if (!S_ISDIR(entry.st_mode) || entry.st_uid != ::geteuid()) throwBusy(input_message::coordinationDirectoryUnavailable);
    Descriptor opened(::open(directory.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat confirmed{};
    if (opened.get() < 0 || ::fstat(opened.get(), &confirmed) != 0 || confirmed.st_dev != entry.st_dev || confirmed.st_ino != entry.st_ino) {
        throwBusy(input_message::coordinationDirectoryUnavailable);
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

    // NOTE: the lock file is not followed through a link either; the
    // directory's mode is not checked, so another account may have been able
    // to plant one there.
    Descriptor lockFile(::openat(directoryDescriptor.get(), lastComponent(lockPath).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (lockFile.get() < 0) throwBusy(input_message::coordinationLockUnavailable);
    if (::flock(lockFile.get(), LOCK_EX | LOCK_NB) != 0) throwBusy(input_message::foregroundInputOwned);
    return Lease(lockFile.take());
}

void ForegroundInputCoordinator::validateMode(const std::optional<std::string>& mode) {
    if (!mode || *mode == "background" || *mode == "foreground") return;
    throw VelmoComputerUseError::invalidArgument(std::string(input_message::invalidExecutionMode));
}

}  // namespace velmo
