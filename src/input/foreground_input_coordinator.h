#pragma once

// One exclusive lease on foreground input for every process of this user.
// It refuses at once, never waits: while the person at the machine is using
// the mouse or keyboard, or while another lease (in this process or another)
// is held. The lease is an advisory flock on an empty file in a directory of
// the user's own under /tmp; the operating system frees it when a holder dies.
// A directory or lock file there that is not the user's own and private
// (another account's, a link, mode other than 0700) is refused with
// os_event_failed naming it, and a log line, never answered as busy.

#include <optional>
#include <string>

namespace velmo {

class ForegroundInputCoordinator {
public:
    // Holds the lock while its descriptor is open; move-only, so exactly one
    // owner unlocks and closes it.
    class Lease {
    public:
        explicit Lease(int descriptor) : descriptor_(descriptor) {}
        ~Lease() { release(); }
        Lease(Lease&& other) noexcept : descriptor_(other.descriptor_) { other.descriptor_ = -1; }
        Lease& operator=(Lease&& other) noexcept;
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;

        // Unlocks and closes once; later calls do nothing.
        void release();
        bool held() const { return descriptor_ >= 0; }

    private:
        int descriptor_ = -1;
    };

    ForegroundInputCoordinator() = delete;

    // "/tmp/com.velmo.computer-use-" + effective uid + "/foreground-input.lock"
    static std::string defaultLockPath();

    // idleSeconds replaces the measured idle time; only tests pass it.
    static Lease acquire(const std::string& lockPath = lockPathInUse(), std::optional<double> idleSeconds = std::nullopt);

    // Accepts an absent mode, "background" and "foreground"; throws invalidArgument otherwise.
    static void validateMode(const std::optional<std::string>& mode);

    // The path that callers without an explicit one lock: the default, unless
    // a test redirected it. Test cases run as parallel processes of one user,
    // and a lease held by one case would make another case's operation busy.
    static std::string lockPathInUse();
    static void redirectLockPathForTests(std::optional<std::string> lockPath);
};

}  // namespace velmo
