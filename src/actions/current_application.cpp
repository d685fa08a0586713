/*
 * Looks up the service's own process by its pid in the workspace's list, so the caller gets a
 * usable record whether or not it is listed.
 */
#include "actions/current_application.h"

#include <unistd.h>

#include <algorithm>

#include "platform/platform.h"

namespace velmo {

RunningApplication currentApplication() {
    const pid_t ownPid = ::getpid();
    auto applications = platform().workspace->runningApplications();
    auto own = std::find_if(applications.begin(), applications.end(), [&](const RunningApplication& application) { return application.processIdentifier == ownPid; });
    if (own != applications.end()) return *own;
    // Fields other than the pid keep their defaults.
    RunningApplication record;
    record.processIdentifier = ownPid;
    return record;
}

}  // namespace velmo
