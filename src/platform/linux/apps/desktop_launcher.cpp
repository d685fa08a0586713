#include "platform/linux/apps/desktop_launcher.h"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <filesystem>
#include <memory>

#include "platform/linux/glib/handles.h"

namespace velmo::linux_desktop {

namespace {

constexpr std::string_view desktopSuffix = ".desktop";

struct ErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
using ErrorHandle = std::unique_ptr<GError, ErrorFree>;

struct KeyFileFree {
    void operator()(GKeyFile* file) const { g_key_file_free(file); }
};

std::string stemOf(const std::string& path) { return std::filesystem::path(path).stem().string(); }

InstalledApplication installedFrom(GDesktopAppInfo* info, const std::string& path) {
    const char* name = g_app_info_get_name(G_APP_INFO(info));
    return {path, name && *name ? std::string(name) : stemOf(path), stemOf(path)};
}

void recordPid(GDesktopAppInfo*, GPid pid, gpointer data) { *static_cast<std::optional<pid_t>*>(data) = static_cast<pid_t>(pid); }

LaunchOutcome launchEntry(const std::string& path) {
    std::unique_ptr<GKeyFile, KeyFileFree> file(g_key_file_new());
    GError* raw = nullptr;
    if (!g_key_file_load_from_file(file.get(), path.c_str(), G_KEY_FILE_NONE, &raw)) {
        ErrorHandle error(raw);
        return {std::nullopt, std::string(error->message), std::nullopt};
    }
    GObjectHandle<GDesktopAppInfo> info(g_desktop_app_info_new_from_keyfile(file.get()));
    if (!info) return {std::nullopt, "The desktop entry " + path + " does not describe an application that can be launched.", std::nullopt};
    LaunchOutcome outcome{std::nullopt, std::nullopt, installedFrom(info.get(), path)};
    // Without G_SPAWN_DO_NOT_REAP_CHILD GLib starts the program through an
    // intermediate child, so it never becomes our zombie and outlives us.
    if (!g_desktop_app_info_launch_uris_as_manager(info.get(), nullptr, nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, &recordPid, &outcome.pid, &raw)) {
        ErrorHandle error(raw);
        outcome.errorDescription = std::string(error->message);
    }
    return outcome;
}

LaunchOutcome spawnExecutable(const std::string& path) {
    gchar* argv[] = {const_cast<gchar*>(path.c_str()), nullptr};
    GPid pid = 0;
    GError* raw = nullptr;
    if (!g_spawn_async(nullptr, argv, nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, &pid, &raw)) {
        ErrorHandle error(raw);
        return {std::nullopt, std::string(error->message), std::nullopt};
    }
    return {static_cast<pid_t>(pid), std::nullopt, std::nullopt};
}

}  // namespace

std::vector<std::string> applicationFolders() {
    std::vector<std::string> folders{(std::filesystem::path(g_get_user_data_dir()) / "applications").string()};
    for (const gchar* const* directory = g_get_system_data_dirs(); *directory; ++directory) {
        folders.push_back((std::filesystem::path(*directory) / "applications").string());
    }
    return folders;
}

std::vector<InstalledApplication> installedEntriesIn(const std::string& folder) {
    std::vector<InstalledApplication> entries;
    std::error_code error;
    for (const auto& item : std::filesystem::directory_iterator(folder, error)) {
        std::string path = item.path().string();
        if (!path.ends_with(desktopSuffix) || !item.is_regular_file(error)) continue;
        GObjectHandle<GDesktopAppInfo> info(g_desktop_app_info_new_from_filename(path.c_str()));
        if (!info || g_desktop_app_info_get_is_hidden(info.get()) || g_desktop_app_info_get_nodisplay(info.get())) continue;
        entries.push_back(installedFrom(info.get(), path));
    }
    return entries;
}

std::optional<std::string> entryFileForId(const std::string& bundleIdentifier) {
    GObjectHandle<GDesktopAppInfo> info(g_desktop_app_info_new((bundleIdentifier + std::string(desktopSuffix)).c_str()));
    if (!info) return std::nullopt;
    const char* file = g_desktop_app_info_get_filename(info.get());
    if (!file) return std::nullopt;
    return std::string(file);
}

LaunchOutcome launchPath(const std::string& path) {
    if (path.ends_with(desktopSuffix)) return launchEntry(path);
    return spawnExecutable(path);
}

}  // namespace velmo::linux_desktop
