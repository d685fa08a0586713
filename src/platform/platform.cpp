#include "platform/platform.h"

#include <cstdlib>
#include <cstdio>

namespace velmo {

namespace {
std::unique_ptr<Platform>& installedPlatform() {
    static std::unique_ptr<Platform> instance;
    return instance;
}
}  // namespace

void installPlatform(std::unique_ptr<Platform> newPlatform) { installedPlatform() = std::move(newPlatform); }

Platform& platform() {
    auto& instance = installedPlatform();
    if (!instance) {
        std::fputs("[velmo-computer-use] no platform installed\n", stderr);
        std::abort();
    }
    return *instance;
}

}  // namespace velmo
