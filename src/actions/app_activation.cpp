#include "actions/app_activation.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

#include <unistd.h>

#include "input/foreground_input_coordinator.h"
#include "observation/accessibility_readers.h"
#include "observation/running_app_lookup.h"
#include "observation/text_units.h"
#include "platform/accessibility_names.h"
#include "platform/platform.h"
#include "protocol/service_error.h"

namespace velmo {

namespace {

const std::vector<std::string> newWindowMenuNames{"New", "新建", "New Game", "新游戏"};
constexpr int menuSearchDepth = 7;
constexpr double launchPollSeconds = 0.1;
constexpr double afterMenuPressSeconds = 0.4;
// A window opened on request reaches the accessibility bus when its toolkit
// publishes it from its main loop, which under load takes longer than the
// first wait; the read is repeated this long before the window counts as missing.
constexpr double newWindowPublicationSeconds = 2.0;

[[noreturn]] void appNotFound() { throw VelmoComputerUseError::invalidArgument("app_not_found"); }

bool equalIgnoringCase(const std::string& left, const std::string& right) { return lowercased(left) == lowercased(right); }

std::string fileStem(const std::string& path) { return std::filesystem::path(path).stem().string(); }

std::optional<std::string> entryNamed(const std::string& name) {
    Workspace& workspace = *platform().workspace;
    for (const auto& directory : workspace.applicationDirectories()) {
        for (const auto& entry : workspace.installedApplications(directory)) {
            if (equalIgnoringCase(fileStem(entry.path), name) || equalIgnoringCase(entry.displayName, name)) return entry.path;
        }
    }
    return std::nullopt;
}

// The process as a client knows it: under the entry that was launched, also
// when the process itself is an interpreter running the entry's script.
RunningApplication namedAfterLaunch(RunningApplication application, const std::optional<InstalledApplication>& entry) {
    if (!entry) return application;
    application.localizedName = entry->displayName;
    application.bundleIdentifier = entry->bundleIdentifier;
    application.bundlePath = entry->path;
    return application;
}

std::optional<RunningApplication> launchedProcess(const LaunchOutcome& outcome) {
    for (auto& application : platform().workspace->runningApplications()) {
        bool samePid = outcome.pid && application.processIdentifier == *outcome.pid;
        // A launcher may hand over to another process of the entry (a child
        // it starts, or an instance started through the session bus).
        bool sameEntry = outcome.entry && outcome.entry->bundleIdentifier && application.bundleIdentifier == outcome.entry->bundleIdentifier;
        if (samePid || sameEntry) return namedAfterLaunch(std::move(application), outcome.entry);
    }
    return std::nullopt;
}

const std::map<LaunchRefusal, std::string_view> refusalMessages{
    {LaunchRefusal::notInstalled, app_launch_message::notInstalled},
    {LaunchRefusal::malformedPath, app_launch_message::malformedName},
};

RunningApplication startedProcess(pid_t pid, const std::string& path, const LaunchOutcome& outcome) {
    RunningApplication started;
    started.processIdentifier = pid;
    started.executablePath = outcome.entry ? std::nullopt : std::optional<std::string>(path);
    started.localizedName = fileStem(path);
    return namedAfterLaunch(started, outcome.entry);
}

// A launched program may exit at once (a script that fails, a launcher that
// hands over to an instance already running or started through the session
// bus): its pid must never be answered as the application, so the process is
// watched until it or another process of its entry shows up, or the
// confirmation time ends. A launcher that exits leaves the wait to its
// entry's instance: the bus may start that only after the launcher is gone.
// What a launch gave: the process, and the window a running instance
// opened for it when the request was handed to one.
struct Launched {
    RunningApplication application;
    bool started = false;
    std::optional<AXElement> handedOverWindow;
};

using WindowsByPid = std::map<pid_t, std::vector<AXElement>>;

std::vector<AXElement> windowsOfProcess(pid_t pid) {
    try {
        return appWindows(platform().accessibility->applicationElement(pid));
    } catch (const VelmoComputerUseError&) {
        return {};
    }
}

WindowsByPid windowsOfRunningApplications() {
    WindowsByPid windows;
    for (const auto& application : platform().workspace->runningApplications()) {
        windows[application.processIdentifier] = windowsOfProcess(application.processIdentifier);
    }
    return windows;
}

// A single-instance application (LibreOffice, a GLib application) hands
// the launch to its instance already running, whose launcher then exits: the
// instance that opened a window since the launch took the request.
std::optional<Launched> handedOver(const WindowsByPid& before, const LaunchOutcome& outcome) {
    for (auto& application : platform().workspace->runningApplications()) {
        auto known = before.find(application.processIdentifier);
        if (known == before.end()) continue;
        for (const auto& window : windowsOfProcess(application.processIdentifier)) {
            if (std::find(known->second.begin(), known->second.end(), window) != known->second.end()) continue;
            return Launched{namedAfterLaunch(std::move(application), outcome.entry), true, window};
        }
    }
    return std::nullopt;
}

Launched launch(const std::string& path, double deadline) {
    WindowsByPid windowsBefore = windowsOfRunningApplications();
    LaunchOutcome outcome = platform().workspace->launchApplication(path);
    if (auto refusal = refusalMessages.find(outcome.refusal); refusal != refusalMessages.end()) {
        throw VelmoComputerUseError::invalidArgument(std::string(refusal->second));
    }
    if (outcome.errorDescription) throw VelmoComputerUseError::osEventFailed(*outcome.errorDescription);
    Clock& clock = *platform().clock;
    for (;;) {
        if (auto found = launchedProcess(outcome)) return {*found, true, std::nullopt};
        bool exited = outcome.pid && !platform().workspace->isRunning(*outcome.pid);
        if (exited) {
            if (auto instance = handedOver(windowsBefore, outcome)) return *instance;
        }
        if (exited && !outcome.entry) throw VelmoComputerUseError::osEventFailed(std::string(app_launch_message::exited));
        if (clock.monotonicNow() >= deadline) {
            if (exited) throw VelmoComputerUseError::osEventFailed(std::string(app_launch_message::exited));
            break;
        }
        clock.sleep(launchPollSeconds);
    }
    // The launcher gave the process: it runs, though it shows nowhere yet.
    if (outcome.pid) return {startedProcess(*outcome.pid, path, outcome), true, std::nullopt};
    throw VelmoComputerUseError::osEventFailed(std::string(app_launch_message::notConfirmed));
}

bool isMalformed(const std::optional<std::string>& text) { return text && text->find('\0') != std::string::npos; }

// The focused window, else the first; none when the application shows none.
std::optional<AXElement> shownWindow(const RunningApplication& application) {
    AXElement element = platform().accessibility->applicationElement(application.processIdentifier);
    if (auto focused = focusedWindow(element)) return focused;
    try {
        return appWindows(element).front();
    } catch (const VelmoComputerUseError&) {
        return std::nullopt;
    }
}

Launched runningOrLaunched(const AppTargetPayload& payload) {
    // A NUL would cut the name short wherever the system reads it.
    if (isMalformed(payload.appName) || isMalformed(payload.bundleId) || isMalformed(payload.path)) {
        throw VelmoComputerUseError::invalidArgument(std::string(app_launch_message::malformedName));
    }
    try {
        return {resolveRunningApp(payload.appName, payload.bundleId, payload.path, std::nullopt), false, std::nullopt};
    } catch (const VelmoComputerUseError&) {
    }
    std::string path = AppActivation::resolveApplicationPath(payload);
    return launch(path, platform().clock->monotonicNow() + launchConfirmationSeconds);
}

std::optional<AXElement> frontedWindow(const RunningApplication& application) {
    if (!platform().workspace->activate(application.processIdentifier)) return std::nullopt;
    return shownWindow(application);
}

bool isKnownWindow(const std::vector<DesktopWindow>& windows, const DesktopWindow& window) {
    return std::any_of(windows.begin(), windows.end(), [&](const DesktopWindow& known) { return known.id == window.id; });
}

// A prompt's window may carry no title for the window manager (GNOME's
// keyring prompt has none); its accessible window names it then.
std::optional<std::string> accessibleTitle(pid_t pid) {
    try {
        for (const auto& window : appWindows(platform().accessibility->applicationElement(pid))) {
            if (auto title = axRead(window).title; title && !title->empty()) return title;
        }
    } catch (const VelmoComputerUseError&) {
    }
    return std::nullopt;
}

// The newest window that appeared since the snapshot and belongs neither to
// the application (nor another process of its entry) nor to the service.
std::optional<AppActionOtherWindow> windowShownInstead(const std::vector<DesktopWindow>& before, const RunningApplication& application) {
    Workspace& workspace = *platform().workspace;
    auto windows = workspace.desktopWindows();
    std::erase_if(windows, [&](const DesktopWindow& window) {
        return isKnownWindow(before, window) || window.pid == application.processIdentifier || window.pid == ::getpid();
    });
    if (windows.empty()) return std::nullopt;
    auto running = workspace.runningApplications();
    for (auto window = windows.rbegin(); window != windows.rend(); ++window) {
        auto owner = std::find_if(running.begin(), running.end(), [&](const RunningApplication& candidate) { return candidate.processIdentifier == window->pid; });
        RunningApplication process = owner != running.end() ? *owner : RunningApplication{window->pid, std::nullopt, std::nullopt, std::nullopt, std::nullopt, false};
        if (application.bundleIdentifier && process.bundleIdentifier == application.bundleIdentifier) continue;
        if (!window->title) window->title = accessibleTitle(window->pid);
        return otherWindowRecord(*window, process);
    }
    return std::nullopt;
}

// A launched application's window, once it shows, within the launch's time;
// the wait ends early when another process shows a window instead (a prompt
// the application waits behind).
std::optional<AXElement> launchedWindow(const RunningApplication& application, const std::vector<DesktopWindow>& before, double deadline) {
    Clock& clock = *platform().clock;
    for (;;) {
        if (auto window = frontedWindow(application)) return window;
        if (clock.monotonicNow() >= deadline || windowShownInstead(before, application)) return std::nullopt;
        clock.sleep(launchPollSeconds);
    }
}

std::optional<AXElement> windowAfterRequest(const RunningApplication& application) {
    Clock& clock = *platform().clock;
    clock.sleep(afterMenuPressSeconds);
    double deadline = clock.monotonicNow() + newWindowPublicationSeconds;
    for (;;) {
        if (auto window = shownWindow(application)) return window;
        if (clock.monotonicNow() >= deadline) return std::nullopt;
        clock.sleep(launchPollSeconds);
    }
}

}  // namespace

std::string AppActivation::resolveApplicationPath(const AppTargetPayload& payload) {
    if (payload.path && !payload.path->empty()) return *payload.path;
    if (payload.bundleId) {
        if (auto path = platform().workspace->applicationPathForBundleIdentifier(*payload.bundleId)) return *path;
    }
    if (payload.appName) {
        if (auto path = entryNamed(*payload.appName)) return *path;
    }
    appNotFound();
}

RunningApplication AppActivation::ensureRunningApp(const AppTargetPayload& payload) { return runningOrLaunched(payload).application; }

AppActionResult AppActivation::activateApp(const AppTargetPayload& payload) {
    auto lease = ForegroundInputCoordinator::acquire();
    auto before = platform().workspace->desktopWindows();
    double deadline = platform().clock->monotonicNow() + launchConfirmationSeconds;
    Launched running = runningOrLaunched(payload);
    RunningApplication& application = running.application;
    // The instance opened the window itself; fronting the process would
    // raise its first window, another document.
    if (running.handedOverWindow) {
        return appActionResult(app_action_text::completedStatus, Strategy::activateOrLaunch, application, running.handedOverWindow);
    }
    // A window that could not be brought to the front is not confirmed in
    // front of the user: the result says no window rather than success.
    auto window = running.started ? launchedWindow(application, before, deadline) : frontedWindow(application);
    AppActionResult result = appActionResult(app_action_text::completedStatus, Strategy::activateOrLaunch, application, window);
    if (!window) result.otherWindow = windowShownInstead(before, application);
    return result;
}

AppActionResult AppActivation::recoverWindow(const AppTargetPayload& payload) {
    auto lease = ForegroundInputCoordinator::acquire();
    RunningApplication application = ensureRunningApp(payload);
    Workspace& workspace = *platform().workspace;
    workspace.unhide(application.processIdentifier);
    bool fronted = workspace.activate(application.processIdentifier);
    if (auto window = shownWindow(application)) {
        // A window that would not come to the front is not confirmed, and
        // asking for another one would only add a window behind the others.
        return fronted ? appActionResult(app_action_text::completedStatus, Strategy::activateExistingWindow, application, window)
                       : appActionResult(app_action_text::completedStatus, Strategy::activateUnhideNoWindow, application, std::nullopt);
    }
    // Without a window many Linux applications show no menu bar either; the
    // actions they export on the session bus open one the same way.
    AXElement element = platform().accessibility->applicationElement(application.processIdentifier);
    bool requested = performMenuItem(element, newWindowMenuNames) || workspace.activateNewWindowAction(application.processIdentifier);
    if (requested) {
        if (auto window = windowAfterRequest(application)) {
            return appActionResult(app_action_text::completedStatus, Strategy::axMenuNewWindow, application, window);
        }
    }
    return appActionResult(app_action_text::completedStatus, Strategy::activateUnhideNoWindow, application, std::nullopt);
}

bool AppActivation::performMenuItem(const AXElement& application, const std::vector<std::string>& names) {
    auto menuBar = axElementAttribute(application, ax::menuBar);
    return menuBar && findAndPressMenuItem(*menuBar, names, 0);
}

bool AppActivation::findAndPressMenuItem(const AXElement& element, const std::vector<std::string>& names, int depth) {
    if (depth > menuSearchDepth) return false;
    if (auto title = axRead(element).title) {
        std::string lowered = lowercased(*title);
        bool named = std::any_of(names.begin(), names.end(), [&](const std::string& name) { return unicodeContains(lowered, lowercased(name)); });
        if (named) return platform().accessibility->performAction(element, ax::action::press) == AXStatus::success;
    }
    for (const auto& child : axChildren(element)) {
        if (findAndPressMenuItem(child, names, depth + 1)) return true;
    }
    return false;
}

}  // namespace velmo
