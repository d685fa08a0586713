#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/workspace.h"

namespace velmo::fake {

// Running applications as the test lists them, in the order added.
class FakeWorkspace final : public Workspace {
public:
    void addApplication(RunningApplication application);
    // How many times the service read the list of running applications.
    std::size_t listings() const { return listings_; }
    // The pids the service activated, in order.
    std::vector<pid_t> activations() const;
    // Whether an activation brings the application to the front (by default it does).
    void setActivationFronts(bool fronts) { activationFronts_ = fronts; }
    void setFrontmost(std::optional<pid_t> pid);
    // Runs after every activation, for instance to move a window.
    void setActivationHook(std::function<void(pid_t)> hook);

    std::vector<RunningApplication> runningApplications() override;
    std::optional<pid_t> frontmostApplicationPid() override;
    bool activate(pid_t pid) override;
    bool unhide(pid_t) override { return true; }
    std::vector<std::string> applicationDirectories() override { return {}; }
    std::vector<InstalledApplication> installedApplications(const std::string&) override { return {}; }
    std::optional<std::string> applicationPathForBundleIdentifier(const std::string&) override { return std::nullopt; }
    LaunchOutcome launchApplication(const std::string&) override { return {std::nullopt, "no applications on the fake desktop"}; }

private:
    mutable std::mutex mutex_;
    std::vector<RunningApplication> applications_;
    std::optional<pid_t> frontmost_;
    std::atomic<std::size_t> listings_{0};
    std::vector<pid_t> activations_;
    std::atomic<bool> activationFronts_{true};
    std::function<void(pid_t)> activationHook_;
};

}  // namespace velmo::fake
