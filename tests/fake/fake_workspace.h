#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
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
    // Whether activation reports success (by default it does).
    void setActivationSucceeds(bool succeeds) { activationSucceeds_ = succeeds; }
    // A launched process that has exited: it no longer runs.
    void markExited(pid_t pid);
    void setFrontmost(std::optional<pid_t> pid);
    // Runs after every activation, for instance to move a window.
    void setActivationHook(std::function<void(pid_t)> hook);

    std::vector<RunningApplication> runningApplications() override;
    std::optional<pid_t> frontmostApplicationPid() override;
    bool activate(pid_t pid) override;
    bool unhide(pid_t) override { return true; }
    // Installed entries by folder, in the folders' order.
    void addInstalled(const std::string& directory, InstalledApplication application);
    // What launching a path does: by default it fails with "no such application".
    using Launcher = std::function<LaunchOutcome(const std::string& path)>;
    void setLauncher(Launcher launcher);
    std::vector<std::string> launchedPaths() const;
    // What asking for a new window through the application's actions does.
    void setNewWindowAction(std::function<bool(pid_t)> action);
    void removeApplication(pid_t pid);
    // The desktop's top-level windows, oldest first, as the test shows them.
    void addDesktopWindow(DesktopWindow window);
    // Runs at the start of every listing of running or installed
    // applications, for instance to throw what a failing directory walk throws.
    void setListingHook(std::function<void()> hook);

    std::vector<std::string> applicationDirectories() override;
    std::vector<InstalledApplication> installedApplications(const std::string& directory) override;
    std::optional<std::string> applicationPathForBundleIdentifier(const std::string& bundleIdentifier) override;
    LaunchOutcome launchApplication(const std::string& path) override;
    bool activateNewWindowAction(pid_t pid) override;
    bool isRunning(pid_t pid) override;
    std::vector<DesktopWindow> desktopWindows() override;

private:
    mutable std::mutex mutex_;
    std::vector<RunningApplication> applications_;
    std::optional<pid_t> frontmost_;
    std::atomic<std::size_t> listings_{0};
    std::vector<pid_t> activations_;
    std::atomic<bool> activationFronts_{true};
    std::atomic<bool> activationSucceeds_{true};
    std::vector<pid_t> exited_;
    std::function<void(pid_t)> activationHook_;
    std::vector<std::pair<std::string, std::vector<InstalledApplication>>> installed_;
    Launcher launcher_;
    std::vector<std::string> launched_;
    std::function<bool(pid_t)> newWindowAction_;
    std::function<void()> listingHook_;
    std::vector<DesktopWindow> desktopWindows_;
};

}  // namespace velmo::fake
