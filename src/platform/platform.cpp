#include "platform/platform.h"

#include <cstdio>
#include <cstdlib>
#include <atomic>
#include <mutex>
#include <vector>

namespace velmo {

namespace {

// NOTE: a platform is never destroyed. Connection threads are detached and
// may still be answering a request when the process exits or when a test
// installs a fresh fake desktop; freeing the old one under them would crash.
struct InstalledPlatform {
    std::mutex mutex;
    std::atomic<Platform*> current{nullptr};
    std::vector<std::unique_ptr<Platform>>* retired = new std::vector<std::unique_ptr<Platform>>;
};

InstalledPlatform& installed() {
    static auto* instance = new InstalledPlatform;
    return *instance;
}

}  // namespace

void installPlatform(std::unique_ptr<Platform> newPlatform) {
    InstalledPlatform& state = installed();
    std::lock_guard lock(state.mutex);
    state.current = newPlatform.get();
    state.retired->push_back(std::move(newPlatform));
}

Platform& platform() {
    Platform* current = installed().current;
    if (!current) {
        std::fputs("[velmo-computer-use] no platform installed\n", stderr);
        std::abort();
    }
    return *current;
}

}  // namespace velmo
