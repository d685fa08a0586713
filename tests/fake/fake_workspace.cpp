#include "fake/fake_workspace.h"

namespace velmo::fake {

void FakeWorkspace::addApplication(RunningApplication application) {
    std::lock_guard lock(mutex_);
    applications_.push_back(std::move(application));
}

std::vector<RunningApplication> FakeWorkspace::runningApplications() {
    ++listings_;
    std::lock_guard lock(mutex_);
    return applications_;
}

std::optional<pid_t> FakeWorkspace::frontmostApplicationPid() {
    std::lock_guard lock(mutex_);
    return frontmost_;
}

bool FakeWorkspace::activate(pid_t pid) {
    std::lock_guard lock(mutex_);
    frontmost_ = pid;
    return true;
}

}  // namespace velmo::fake
