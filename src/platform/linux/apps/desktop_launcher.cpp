#include "platform/linux/apps/desktop_launcher.h"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <filesystem>
#include <memory>
#include <vector>

#include "platform/linux/apps/accessible_launch.h"
#include "platform/linux/apps/entry_files.h"
#include "platform/linux/apps/installed_entries.h"
#include "platform/linux/glib/handles.h"
#include "platform/regular_file.h"

namespace velmo::linux_desktop {

namespace {

constexpr std::string_view desktopSuffix = ".desktop";

struct ErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
using ErrorHandle = std::unique_ptr<GError, ErrorFree>;

std::string stemOf(const std::string& path) { return std::filesystem::path(path).stem().string(); }

// When GIO returns no name or an empty one, the file name without its extension takes its place.
// The same stem is the identifier, so /usr/share/applications/editor.desktop gets the identifier
// "editor".
InstalledApplication installedFrom(GDesktopAppInfo* info, const std::string& path) {
    const char* name = g_app_info_get_name(G_APP_INFO(info));
    return {path, boundedEntryText(name && *name ? std::string(name) : stemOf(path)), boundedEntryText(stemOf(path))};
}

struct GStrvFree {
    void operator()(gchar** strings) const { g_strfreev(strings); }
};

std::vector<std::string> ownEnvironment() {
    std::vector<std::string> environment;
    std::unique_ptr<gchar*, GStrvFree> all(g_get_environ());
    for (gchar** entry = all.get(); *entry; ++entry) environment.emplace_back(*entry);
    return environment;
}

LaunchOutcome refused(LaunchRefusal refusal) { return {std::nullopt, std::nullopt, std::nullopt, refusal}; }

// GIO calls this with the pid of the process it spawned. data must point to the outcome's pid
// field, which stays empty if the call never comes.
void recordPid(GDesktopAppInfo*, GPid pid, gpointer data) { *static_cast<std::optional<pid_t>*>(data) = static_cast<pid_t>(pid); }

LaunchOutcome launchEntry(const std::string& path) {
    // The reader's own refusals (a FIFO, a huge file) say only that it is no
    // entry; a missing file keeps the system's text.
    if (auto probe = readRegularFilePrefix(path, 0); probe.error != 0) return {std::nullopt, std::string(g_strerror(probe.error)), std::nullopt};
    GObjectHandle<GDesktopAppInfo> info = loadEntryFile(path, EntryUse::launching);
    if (!info) return {std::nullopt, "The desktop entry " + path + " does not describe an application that can be launched.", std::nullopt};
    // What the listing leaves out is not installed, whatever its folder.
    if (!isShownEntry(info.get())) return refused(LaunchRefusal::notInstalled);
    GError* raw = nullptr;
    LaunchOutcome outcome{std::nullopt, std::nullopt, installedFrom(info.get(), path)};
    GObjectHandle<GAppLaunchContext> context(g_app_launch_context_new());
    for (const auto& [name, value] : accessibilityEnvironment(ownEnvironment())) g_app_launch_context_setenv(context.get(), name.c_str(), value.c_str());
    // GIO records the entry's file for the process only when it read the
    // entry from a file itself; this entry was read here, safely.
    g_app_launch_context_setenv(context.get(), "GIO_LAUNCHED_DESKTOP_FILE", path.c_str());
    // Without G_SPAWN_DO_NOT_REAP_CHILD GLib starts the program through an
    // intermediate child, so it never becomes our zombie and outlives us.
    if (!g_desktop_app_info_launch_uris_as_manager(info.get(), nullptr, context.get(), G_SPAWN_SEARCH_PATH, nullptr, nullptr, &recordPid, &outcome.pid,
                                                   &raw)) {
        ErrorHandle error(raw);
        outcome.errorDescription = std::string(error->message);
    }
    return outcome;
}

LaunchOutcome spawnExecutable(const std::string& path) {
    std::string flag(rendererAccessibilityFlag);
    // argv only points into path and flag, so both must stay alive and unmoved until g_spawn_async
    // returns.
    std::vector<gchar*> argv{const_cast<gchar*>(path.c_str())};
    if (isChromiumFamily(path)) argv.push_back(flag.data());
    argv.push_back(nullptr);
    std::unique_ptr<gchar*, GStrvFree> environment(g_get_environ());
    for (const auto& [name, value] : accessibilityEnvironment(ownEnvironment())) {
        // g_environ_setenv takes over the array it is given and may return a different one. The
        // handle therefore lets go first and then owns the result; passing get() instead would
        // free the old array twice.
        environment.reset(g_environ_setenv(environment.release(), name.c_str(), value.c_str(), TRUE));
    }
    GPid pid = 0;
    GError* raw = nullptr;
    // G_SPAWN_SEARCH_PATH is not set here, so PATH is not consulted and argv[0] has to be a full
    // path.
    if (!g_spawn_async(nullptr, argv.data(), environment.get(), G_SPAWN_DEFAULT, nullptr, nullptr, &pid, &raw)) {
        ErrorHandle error(raw);
        return {std::nullopt, std::string(error->message), std::nullopt};
    }
    return {static_cast<pid_t>(pid), std::nullopt, std::nullopt};
}

}  // namespace

std::vector<InstalledApplication> installedEntriesIn(const std::string& folder) {
    std::vector<InstalledApplication> entries;
    std::error_code error;
    std::filesystem::directory_iterator walk(folder, error);
    std::size_t names = 0;
    for (auto end = std::filesystem::directory_iterator(); !error && walk != end && names < entryFolderNameLimit; walk.increment(error), ++names) {
        std::string path = walk->path().string();
        if (!path.ends_with(desktopSuffix)) continue;
        GObjectHandle<GDesktopAppInfo> info = loadEntryFile(path);
        if (!info || !isShownEntry(info.get())) continue;
        entries.push_back(installedFrom(info.get(), path));
    }
    return entries;
}

std::optional<std::string> entryFileForId(const std::string& bundleIdentifier) { return installedEntries()->fileForId(bundleIdentifier); }

LaunchOutcome launchPath(const std::string& path) {
    // The system would read such a path only up to the NUL and start another file.
    if (path.empty() || path.find('\0') != std::string::npos) return refused(LaunchRefusal::malformedPath);
    if (path.ends_with(desktopSuffix)) {
        if (!isAtTopOfAnyFolder(path, applicationFolders())) return refused(LaunchRefusal::notInstalled);
        return launchEntry(path);
    }
    auto program = installedEntries()->programRunBy(path);
    if (!program) return refused(LaunchRefusal::notInstalled);
    return spawnExecutable(*program);
}

}  // namespace velmo::linux_desktop
