#include "platform/platform.h"

#include <cstdio>
#include <cstdlib>
#include <atomic>
#include <mutex>
#include <utility>

namespace velmo {

namespace {

// The listener joins its connection threads before it goes, so a platform
// is replaced only while no request uses it, and the old one is freed.
// NOTE: the installed one itself is left to the process's end: GTK and the
// X connections behind the real desktop are not torn down in an orderly way.
struct InstalledPlatform {
    std::mutex mutex;
    std::atomic<Platform*> current{nullptr};
    std::unique_ptr<Platform> owned;
};

InstalledPlatform& installed() {
    static auto* instance = new InstalledPlatform;
    return *instance;
}

}  // namespace

void installPlatform(std::unique_ptr<Platform> newPlatform) {
    InstalledPlatform& state = installed();
    std::unique_ptr<Platform> previous;
    {
        std::lock_guard lock(state.mutex);
        state.current = newPlatform.get();
        previous = std::exchange(state.owned, std::move(newPlatform));
    }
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
