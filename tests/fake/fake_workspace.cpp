#include "fake/fake_workspace.h"

#include <algorithm>

#include "fake/run_hook.h"

namespace velmo::fake {

void FakeWorkspace::addApplication(RunningApplication application) {
    std::lock_guard lock(mutex_);
    applications_.push_back(std::move(application));
}

void FakeWorkspace::setListingHook(std::function<void()> hook) {
    std::lock_guard lock(mutex_);
    listingHook_ = std::move(hook);
}

std::vector<RunningApplication> FakeWorkspace::runningApplications() {
    // Counted before the hook runs, so a listing whose hook throws still shows in listings().
    ++listings_;
    // Runs before the list is copied, so applications the hook adds or removes already show in
    // this answer.
    runHook(mutex_, listingHook_);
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
        // Recorded whatever the outcome, so an activation set to report failure appears in
        // activations() too.
        activations_.push_back(pid);
        if (activationFronts_) frontmost_ = pid;
        hook = activationHook_;
    }
    if (hook) hook(pid);
    // Read after the hook, which can therefore still decide the answer of this very activation.
    return activationSucceeds_;
}

void FakeWorkspace::markExited(pid_t pid) {
    std::lock_guard lock(mutex_);
    exited_.push_back(pid);
}

bool FakeWorkspace::isRunning(pid_t pid) {
    std::lock_guard lock(mutex_);
    // A pid counts as running until markExited() names it, even one that was never added;
    // removeApplication() has no effect here.
    return std::find(exited_.begin(), exited_.end(), pid) == exited_.end();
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

void FakeWorkspace::addInstalled(const std::string& directory, InstalledApplication application) {
    std::lock_guard lock(mutex_);
    // A linear search over a vector keeps folders in the order they were first added, which a
    // sorted map would lose.
    auto folder = std::find_if(installed_.begin(), installed_.end(), [&](const auto& entry) { return entry.first == directory; });
    if (folder == installed_.end()) folder = installed_.insert(installed_.end(), {directory, {}});
    folder->second.push_back(std::move(application));
}

void FakeWorkspace::setLauncher(Launcher launcher) {
    std::lock_guard lock(mutex_);
    launcher_ = std::move(launcher);
}

std::vector<std::string> FakeWorkspace::launchedPaths() const {
    std::lock_guard lock(mutex_);
    return launched_;
}

void FakeWorkspace::setNewWindowAction(std::function<bool(pid_t)> action) {
    std::lock_guard lock(mutex_);
    newWindowAction_ = std::move(action);
}

void FakeWorkspace::removeApplication(pid_t pid) {
    std::lock_guard lock(mutex_);
    std::erase_if(applications_, [&](const RunningApplication& application) { return application.processIdentifier == pid; });
}

std::vector<std::string> FakeWorkspace::applicationDirectories() {
    std::lock_guard lock(mutex_);
    std::vector<std::string> directories;
    for (const auto& [directory, entries] : installed_) directories.push_back(directory);
    return directories;
}

std::vector<InstalledApplication> FakeWorkspace::installedApplications(const std::string& directory) {
    runHook(mutex_, listingHook_);
    std::lock_guard lock(mutex_);
    for (const auto& [folder, entries] : installed_) {
        if (folder == directory) return entries;
    }
    return {};
}

std::optional<std::string> FakeWorkspace::applicationPathForBundleIdentifier(const std::string& bundleIdentifier) {
    std::lock_guard lock(mutex_);
    // Folders are searched in order, so the first entry wins when two share an identifier.
    for (const auto& [folder, entries] : installed_) {
        for (const auto& entry : entries) {
            if (entry.bundleIdentifier == bundleIdentifier) return entry.path;
        }
    }
    return std::nullopt;
}

LaunchOutcome FakeWorkspace::launchApplication(const std::string& path) {
    Launcher launcher;
    {
        std::lock_guard lock(mutex_);
        // Noted before the launcher is consulted, so failed launches are listed as well.
        launched_.push_back(path);
        launcher = launcher_;
    }
    if (!launcher) return {std::nullopt, "no such application", std::nullopt};
    return launcher(path);
}

bool FakeWorkspace::activateNewWindowAction(pid_t pid) {
    std::function<bool(pid_t)> action;
    {
        std::lock_guard lock(mutex_);
        action = newWindowAction_;
    }
    // With no action set the answer is false, as if the application offered none.
    return action && action(pid);
}

void FakeWorkspace::addDesktopWindow(DesktopWindow window) {
    std::lock_guard lock(mutex_);
    desktopWindows_.push_back(std::move(window));
}

std::vector<DesktopWindow> FakeWorkspace::desktopWindows() {
    std::lock_guard lock(mutex_);
    return desktopWindows_;
}

}  // namespace velmo::fake
