#include "platform/linux/apps/workspace.h"

#include <gio/gio.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <map>
#include <sstream>
#include <string_view>

#include "platform/linux/apps/application_actions.h"
#include "platform/linux/apps/desktop_entries.h"
#include "platform/linux/apps/desktop_launcher.h"
#include "platform/linux/apps/entry_files.h"
#include "platform/linux/apps/installed_entries.h"
#include "platform/linux/atspi/transport/dbus_names.h"
#include "platform/linux/glib/handles.h"
#include "platform/regular_file.h"

namespace velmo::linux_desktop {

namespace {

constexpr int messagingTimeoutMilliseconds = 800;
// The kernel cuts a process name to this many bytes.
constexpr std::size_t processNameLimit = 15;
// Enough of a command line for an interpreter's options and script.
constexpr std::size_t commandLineLimit = 64 * 1024;

// describeCurrent passes data() of these views to g_getenv, which needs a terminating NUL. That
// holds because they view whole string literals.
constexpr std::string_view launchedDesktopFileVariable = "GIO_LAUNCHED_DESKTOP_FILE";
constexpr std::string_view launchedDesktopFilePidVariable = "GIO_LAUNCHED_DESKTOP_FILE_PID";

struct AccessibleApplication {
    std::string busName;
    std::string path;
};

// What the desktop says about one process, before it is named.
struct ProcessSources {
    pid_t pid = 0;
    std::optional<ClientWindow> window;
    std::optional<AccessibleApplication> accessible;
};

// The largest environment a process can be started with is a few MiB.
constexpr std::size_t procFileLimit = 8 * 1024 * 1024;

std::string procPath(pid_t pid, std::string_view entry) { return "/proc/" + std::to_string(pid) + "/" + std::string(entry); }

// The link cannot be read when the process is gone or belongs to someone this user may not
// inspect; the path is then absent and the other sources have to name the process.
std::optional<std::string> executablePath(pid_t pid) {
    std::error_code error;
    auto target = std::filesystem::read_symlink(procPath(pid, "exe"), error);
    if (error || target.empty()) return std::nullopt;
    return target.string();
}

// A process's file under /proc. A process that ends between the open and the
// read answers the read with ESRCH, which a stream turned into an exception
// that failed the whole request; it reads as no file instead.
std::optional<std::string> readFile(const std::string& path) {
    auto contents = readRegularFilePrefix(path, procFileLimit);
    if (contents.error != 0) return std::nullopt;
    return std::string(contents.bytes.begin(), contents.bytes.end());
}

// The kernel's process name, except that a name cut at the kernel's limit
// gives way to the executable's file name it was cut from.
std::optional<std::string> processName(pid_t pid, const std::optional<std::string>& executable) {
    auto comm = readFile(procPath(pid, "comm"));
    if (!comm) return std::nullopt;
    if (!comm->empty() && comm->back() == '\n') comm->pop_back();
    if (comm->empty()) return std::nullopt;
    // A program "document-viewer-gtk" has the process name "document-viewer", exactly 15 bytes,
    // and gets its full name back. The prefix check keeps a script's name from being replaced by
    // that of its interpreter, which is what the executable link points to.
    if (comm->size() == processNameLimit && executable) {
        std::string fileName = std::filesystem::path(*executable).filename().string();
        if (fileName.starts_with(*comm)) return fileName;
    }
    return comm;
}

// The process's arguments after its program's name, and where it runs, for
// telling which script an interpreter runs.
ProcessCommand processCommand(pid_t pid, const std::string& executable) {
    ProcessCommand command{executable, {}, std::nullopt};
    auto line = readRegularFilePrefix(procPath(pid, "cmdline"), commandLineLimit);
    std::string_view rest(reinterpret_cast<const char*>(line.bytes.data()), line.bytes.size());
    for (bool program = true; !rest.empty(); program = false) {
        auto end = std::min(rest.find('\0'), rest.size());
        if (!program) command.arguments.emplace_back(rest.substr(0, end));
        rest.remove_prefix(std::min(end + 1, rest.size()));
    }
    std::error_code error;
    auto directory = std::filesystem::read_symlink(procPath(pid, "cwd"), error);
    if (!error) command.workingDirectory = directory.string();
    return command;
}

using Environment = std::map<std::string, std::string, std::less<>>;

// Only the launcher's two variables are kept: the rest of another process's
// environment may hold secrets and is never copied.
Environment launcherEnvironment(pid_t pid) {
    Environment environment;
    auto contents = readFile(procPath(pid, "environ"));
    if (!contents) return environment;
    std::istringstream entries(*contents);
    // Entries in environ are separated by NUL bytes and may contain line breaks, so the NUL is the
    // delimiter. Only the first "=" splits an entry, which leaves a value free to contain more of
    // them.
    for (std::string entry; std::getline(entries, entry, '\0');) {
        auto separator = entry.find('=');
        if (separator == std::string::npos) continue;
        std::string_view name(entry.data(), separator);
        if (name == launchedDesktopFileVariable || name == launchedDesktopFilePidVariable) environment.emplace(name, entry.substr(separator + 1));
    }
    return environment;
}

std::optional<pid_t> parentProcess(pid_t pid) {
    auto status = readFile(procPath(pid, "stat"));
    if (!status) return std::nullopt;
    // The name in parentheses may hold spaces and parentheses of its own.
    auto afterName = status->rfind(')');
    if (afterName == std::string::npos) return std::nullopt;
    // For "4242 (my (odd) app) S 4100 ..." the text after the last parenthesis is " S 4100 ...",
    // which gives the state S and the parent 4100.
    std::istringstream fields(status->substr(afterName + 1));
    std::string state;
    pid_t parent = 0;
    if (!(fields >> state >> parent)) return std::nullopt;
    return parent;
}

// GIO records the entry it launched in the child's environment, which every
// descendant inherits: only the process GIO started itself (its pid is
// recorded beside the file) is that entry's application, or a child it
// handed over to (LibreOffice's launcher starts the office as its child).
// Only processes with a window or on the accessibility bus are named at
// all, so the shells a terminal starts never are.
std::optional<std::string> launchedDesktopFile(const Environment& environment, pid_t pid) {
    auto file = environment.find(launchedDesktopFileVariable);
    auto launchedPid = environment.find(launchedDesktopFilePidVariable);
    if (file == environment.end() || launchedPid == environment.end()) return std::nullopt;
    auto parent = parentProcess(pid);
    // With 4100 recorded, process 4100 matches itself and its child 4200 matches through its
    // parent. A grandchild 4300, whose parent is 4200, does not match and has to be identified by
    // its window or executable.
    if (launchedPid->second != std::to_string(pid) && (!parent || launchedPid->second != std::to_string(*parent))) return std::nullopt;
    return file->second;
}

std::vector<AccessibleApplication> registryChildren(GDBusConnection* bus) {
    VariantHandle reply(g_dbus_connection_call_sync(bus, atspi::registryName, atspi::rootPath, atspi::accessibleInterface, "GetChildren", nullptr,
                                                    G_VARIANT_TYPE("(a(so))"), G_DBUS_CALL_FLAGS_NONE, messagingTimeoutMilliseconds, nullptr, nullptr));
    // A time-out, an error and a reply of another type all end here as an empty list, so the
    // listing then rests on the windows alone.
    if (!reply) return {};
    std::vector<AccessibleApplication> children;
    GVariantIter* iterator = nullptr;
    // The iterator belongs to this function and is freed below. The "&" formats in the loop lend
    // strings owned by the reply, which are copied into the result while the reply is still held.
    g_variant_get(reply.get(), "(a(so))", &iterator);
    const char* busName = nullptr;
    const char* path = nullptr;
    while (g_variant_iter_loop(iterator, "(&s&o)", &busName, &path)) children.push_back({busName, path});
    g_variant_iter_free(iterator);
    return children;
}

// The applications on the accessibility bus by process id, in the registry's order.
std::vector<std::pair<pid_t, AccessibleApplication>> accessibleApplications(AtspiBus& atspi) {
    auto bus = atspi.connection();
    if (!bus) return {};
    std::vector<std::pair<pid_t, AccessibleApplication>> applications;
    for (auto& child : registryChildren(bus.get())) {
        // A bus name whose process cannot be found, or is reported as 0, is dropped, since records
        // are kept by pid. The child is moved only after its bus name has been used for the
        // lookup.
        if (auto pid = atspi.processOfBusName(child.busName, messagingTimeoutMilliseconds); pid && *pid != 0)
            applications.emplace_back(static_cast<pid_t>(*pid), std::move(child));
    }
    return applications;
}

std::optional<std::string> accessibleName(AtspiBus& atspi, const AccessibleApplication& application) {
    auto bus = atspi.connection();
    if (!bus) return std::nullopt;
    VariantHandle reply(g_dbus_connection_call_sync(bus.get(), application.busName.c_str(), application.path.c_str(), atspi::propertiesInterface,
                                                    "Get", g_variant_new("(ss)", atspi::accessibleInterface, "Name"), G_VARIANT_TYPE("(v)"),
                                                    G_DBUS_CALL_FLAGS_NONE, messagingTimeoutMilliseconds, nullptr, nullptr));
    if (!reply) return std::nullopt;
    VariantHandle value;
    {
        GVariant* inner = nullptr;
        g_variant_get(reply.get(), "(v)", &inner);
        // The "(v)" format hands out a new reference to the inner value, and the handle takes it
        // over so that it is released on each return below.
        value.reset(inner);
    }
    // The type is checked first because g_variant_get_string may only be used on string types, and
    // the property's content is up to the application.
    if (!value || !g_variant_is_of_type(value.get(), G_VARIANT_TYPE_STRING)) return std::nullopt;
    const char* name = g_variant_get_string(value.get(), nullptr);
    if (!name || !*name) return std::nullopt;
    return std::string(name);
}

// Empty text counts as absent, because describe moves on to its next source only when a value is
// absent.
std::optional<std::string> textOrAbsent(const char* text) {
    if (!text || !*text) return std::nullopt;
    return std::string(text);
}

std::optional<DesktopEntry> entryFor(const DesktopEntryIndex& index, pid_t pid, const std::optional<std::string>& launchedFile,
                                     const std::optional<ClientWindow>& window, const std::optional<std::string>& executable) {
    if (launchedFile) {
        if (auto entry = index.forLaunchedFile(*launchedFile)) return entry;
    }
    if (window) {
        if (auto entry = index.forWindowClass(window->instanceName, window->className)) return entry;
    }
    if (executable) return index.forExecutable(processCommand(pid, *executable));
    return std::nullopt;
}

// Names are tried in order: the desktop entry's, the accessibility bus's,
// the window class, the process name.
template <class AccessibleNameSource>
RunningApplication describe(pid_t pid, const std::optional<std::string>& launchedFile, const std::optional<ClientWindow>& window,
                            AccessibleNameSource&& accessibleNameSource, const DesktopEntryIndex& index) {
    RunningApplication application;
    application.processIdentifier = pid;
    application.executablePath = executablePath(pid);
    auto entry = entryFor(index, pid, launchedFile, window, application.executablePath);
    if (entry) {
        application.bundleIdentifier = entry->id;
        application.bundlePath = entry->filePath;
        application.localizedName = entry->name;
    }
    if (!application.localizedName) application.localizedName = accessibleNameSource();
    if (!application.localizedName && window) application.localizedName = window->className ? window->className : window->instanceName;
    if (!application.localizedName) application.localizedName = processName(pid, application.executablePath);
    return application;
}

RunningApplication describeCurrent(const DesktopEntryIndex& index) {
    const pid_t pid = ::getpid();
    std::optional<std::string> launchedFile;
    if (auto pidText = textOrAbsent(g_getenv(launchedDesktopFilePidVariable.data())); pidText == std::to_string(pid)) {
        launchedFile = textOrAbsent(g_getenv(launchedDesktopFileVariable.data()));
    }
    // The toolkit names the process's windows and its accessible
    // application after the program name.
    std::optional<ClientWindow> window;
    if (auto programName = textOrAbsent(g_get_prgname())) window = ClientWindow{0, pid, programName, std::nullopt, std::nullopt};
    return describe(pid, launchedFile, window, [] { return textOrAbsent(g_get_application_name()); }, index);
}

}  // namespace

LinuxWorkspace::LinuxWorkspace(std::shared_ptr<AtspiBus> bus, std::unique_ptr<ClientWindowList> windows)
    : bus_(std::move(bus)), windows_(windows ? std::move(windows) : std::make_unique<X11ClientWindows>()) {}

std::vector<RunningApplication> LinuxWorkspace::runningApplications() {
    std::vector<ProcessSources> processes;
    auto sourcesOf = [&](pid_t pid) -> ProcessSources& {
        auto found = std::find_if(processes.begin(), processes.end(), [&](const ProcessSources& sources) { return sources.pid == pid; });
        if (found != processes.end()) return *found;
        return processes.emplace_back(ProcessSources{pid, std::nullopt, std::nullopt});
    };
    for (auto& window : windows_->clientWindows(WindowOrder::mapping)) {
        auto& sources = sourcesOf(window.pid);
        if (!sources.window) sources.window = std::move(window);
    }
    for (auto& [pid, accessible] : accessibleApplications(*bus_)) {
        auto& sources = sourcesOf(pid);
        if (!sources.accessible) sources.accessible = std::move(accessible);
    }

    const auto entries = installedEntries();
    const DesktopEntryIndex& index = *entries;
    std::vector<RunningApplication> applications;
    applications.reserve(processes.size());
    for (const auto& sources : processes) {
        if (sources.pid == ::getpid()) {
            applications.push_back(describeCurrent(index));
            continue;
        }
        auto launchedFile = launchedDesktopFile(launcherEnvironment(sources.pid), sources.pid);
        auto nameOnBus = [&]() -> std::optional<std::string> {
            if (!sources.accessible) return std::nullopt;
            return accessibleName(*bus_, *sources.accessible);
        };
        applications.push_back(describe(sources.pid, launchedFile, sources.window, nameOnBus, index));
    }
    return applications;
}

std::optional<pid_t> LinuxWorkspace::frontmostApplicationPid() { return windows_->frontmostPid(); }

std::vector<ClientWindow> LinuxWorkspace::windowsOf(pid_t pid) {
    auto windows = windows_->clientWindows(WindowOrder::topmostFirst);
    std::erase_if(windows, [&](const ClientWindow& window) { return window.pid != pid; });
    return windows;
}

bool LinuxWorkspace::activate(pid_t pid) {
    auto windows = windowsOf(pid);
    if (windows.empty()) return false;
    return windows_->activate(windows.front().window);
}

bool LinuxWorkspace::unhide(pid_t pid) {
    auto windows = windowsOf(pid);
    bool mapped = !windows.empty();
    for (const auto& window : windows) mapped = windows_->map(window.window) && mapped;
    return mapped;
}

std::vector<std::string> LinuxWorkspace::applicationDirectories() { return applicationFolders(); }

std::vector<InstalledApplication> LinuxWorkspace::installedApplications(const std::string& directory) { return installedEntriesIn(directory); }

std::optional<std::string> LinuxWorkspace::applicationPathForBundleIdentifier(const std::string& bundleIdentifier) {
    return entryFileForId(bundleIdentifier);
}

LaunchOutcome LinuxWorkspace::launchApplication(const std::string& path) { return launchPath(path); }

bool LinuxWorkspace::activateNewWindowAction(pid_t pid) {
    static const std::vector<std::string> newWindowActions{"new-window", "new_window", "new-document", "new"};
    return activateApplicationAction(pid, newWindowActions);
}

bool LinuxWorkspace::isRunning(pid_t pid) {
    // A zombie has exited; its parent (for launched programs, init) has not reaped it yet.
    auto status = readFile(procPath(pid, "stat"));
    if (!status) return false;
    auto afterName = status->rfind(')');
    // In "4242 (app) Z 1" the last parenthesis is at index 9, a space follows, and the state
    // letter is at index 11, hence the offset of 2. The length is checked first, so a truncated
    // line counts as not running. X marks a dead process.
    return afterName != std::string::npos && afterName + 2 < status->size() && (*status)[afterName + 2] != 'Z' && (*status)[afterName + 2] != 'X';
}

std::vector<DesktopWindow> LinuxWorkspace::desktopWindows() {
    std::vector<DesktopWindow> windows;
    for (auto& window : windows_->clientWindows(WindowOrder::mapping, WindowDetail::withTitles)) {
        windows.push_back({window.window, window.pid, std::move(window.title)});
    }
    return windows;
}

RunningApplication currentApplication() { return describeCurrent(*installedEntries()); }

}  // namespace velmo::linux_desktop
