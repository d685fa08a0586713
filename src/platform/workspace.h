#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velmo {

struct RunningApplication {
    pid_t processIdentifier = 0;
    std::optional<std::string> localizedName;
    std::optional<std::string> bundleIdentifier;
    std::optional<std::string> bundlePath;      // the desktop entry's file
    std::optional<std::string> executablePath;
    bool isHidden = false;
};

struct InstalledApplication {
    std::string path;  // the desktop entry's file
    std::string displayName;
    std::optional<std::string> bundleIdentifier;
};

// A top-level window on the desktop, as the window system lists it.
struct DesktopWindow {
    std::uint64_t id = 0;
    pid_t pid = 0;
    std::optional<std::string> title;
};

// Why a path was not even tried: the platform starts only what the user
// installed as an application.
enum class LaunchRefusal {
    none,
    notInstalled,   // not an installed application, nor a program one of them runs
    malformedPath,  // empty, or with a NUL character
};

// What a launch started: the process when the launcher knows it (an
// application started through the session bus has none yet), the entry
// that was launched when it was one, or why nothing started.
struct LaunchOutcome {
    std::optional<pid_t> pid;
    std::optional<std::string> errorDescription;
    std::optional<InstalledApplication> entry;
    LaunchRefusal refusal = LaunchRefusal::none;
};

// Applications: the running ones, the frontmost one, the installed ones,
// activation and launching.
class Workspace {
public:
    virtual ~Workspace() = default;

    virtual std::vector<RunningApplication> runningApplications() = 0;
    virtual std::optional<pid_t> frontmostApplicationPid() = 0;
    virtual bool activate(pid_t pid) = 0;
    virtual bool unhide(pid_t pid) = 0;
    virtual std::vector<std::string> applicationDirectories() = 0;
    virtual std::vector<InstalledApplication> installedApplications(const std::string& directory) = 0;
    virtual std::optional<std::string> applicationPathForBundleIdentifier(const std::string& bundleIdentifier) = 0;
    // Starts an installed entry, or spawns an executable file; returns at
    // once, without waiting for the application to show.
    virtual LaunchOutcome launchApplication(const std::string& path) = 0;
    // Asks the application, through the actions it exports for other
    // processes, to open a new window; true when it offered one and took the request.
    virtual bool activateNewWindowAction(pid_t pid) = 0;
    // Whether the process still runs (a launched program may exit at once).
    virtual bool isRunning(pid_t pid) = 0;
    // Every application's top-level windows that name their process, oldest first.
    virtual std::vector<DesktopWindow> desktopWindows() = 0;
};

}  // namespace velmo
