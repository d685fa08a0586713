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
    std::function<void(pid_t)> hook;
    {
        std::lock_guard lock(mutex_);
        activations_.push_back(pid);
        if (activationFronts_) frontmost_ = pid;
        hook = activationHook_;
    }
    if (hook) hook(pid);
    return true;
}

void FakeWorkspace::setActivationHook(std::function<void(pid_t)> hook) {
    std::lock_guard lock(mutex_);
    activationHook_ = std::move(hook);
}

std::vector<pid_t> FakeWorkspace::activations() const {
    std::lock_guard lock(mutex_);
    return activations_;
}

void FakeWorkspace::setFrontmost(std::optional<pid_t> pid) {
    std::lock_guard lock(mutex_);
    frontmost_ = pid;
}

}  // namespace velmo::fake
