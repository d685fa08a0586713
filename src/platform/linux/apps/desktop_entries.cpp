#include "platform/linux/apps/desktop_entries.h"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string_view>

#include "platform/linux/glib/handles.h"

namespace velmo::linux_desktop {

namespace {

constexpr std::string_view desktopSuffix = ".desktop";

struct GFreeDeleter {
    void operator()(gpointer pointer) const { g_free(pointer); }
};

struct AppInfoListFree {
    void operator()(GList* list) const { g_list_free_full(list, g_object_unref); }
};

std::optional<std::string> optionalText(const char* text) {
    if (!text || !*text) return std::nullopt;
    return std::string(text);
}

std::string withoutDesktopSuffix(std::string id) {
    if (id.ends_with(desktopSuffix)) id.resize(id.size() - desktopSuffix.size());
    return id;
}

std::optional<std::string> canonicalPath(const std::string& path) {
    std::error_code error;
    auto canonical = std::filesystem::canonical(path, error);
    if (error) return std::nullopt;
    return canonical.string();
}

// Exec names its program by path or by a name looked up in PATH.
std::optional<std::string> programPath(GAppInfo* info) {
    const char* executable = g_app_info_get_executable(info);
    if (!executable || !*executable) return std::nullopt;
    if (executable[0] == '/') return canonicalPath(executable);
    std::unique_ptr<char, GFreeDeleter> found(g_find_program_in_path(executable));
    if (!found) return std::nullopt;
    return canonicalPath(found.get());
}

bool equalIgnoringCase(std::string_view left, std::string_view right) {
    return left.size() == right.size() &&
           std::equal(left.begin(), left.end(), right.begin(), [](char a, char b) { return g_ascii_tolower(a) == g_ascii_tolower(b); });
}

DesktopEntry entryFrom(GDesktopAppInfo* info, const std::string& fallbackFilePath) {
    auto* appInfo = G_APP_INFO(info);
    const char* filename = g_desktop_app_info_get_filename(info);
    std::string filePath = filename ? filename : fallbackFilePath;
    // An entry read from a file outside the data directories has no id of its own.
    auto id = optionalText(g_app_info_get_id(appInfo)).value_or(std::filesystem::path(filePath).filename().string());
    return {withoutDesktopSuffix(std::move(id)), optionalText(g_app_info_get_name(appInfo)), std::move(filePath)};
}

}  // namespace

DesktopEntryIndex DesktopEntryIndex::load() {
    DesktopEntryIndex index;
    std::unique_ptr<GList, AppInfoListFree> all(g_app_info_get_all());
    for (GList* item = all.get(); item; item = item->next) {
        if (!G_IS_DESKTOP_APP_INFO(item->data)) continue;
        auto* info = G_DESKTOP_APP_INFO(item->data);
        if (!g_desktop_app_info_get_filename(info)) continue;
        index.candidates_.push_back({entryFrom(info, {}), optionalText(g_desktop_app_info_get_startup_wm_class(info)), programPath(G_APP_INFO(info))});
    }
    return index;
}

std::optional<DesktopEntry> DesktopEntryIndex::forLaunchedFile(const std::string& path) const {
    for (const auto& candidate : candidates_) {
        if (candidate.entry.filePath == path) return candidate.entry;
    }
    // The launcher's record comes from the process itself: only an absolute
    // path to a desktop file is read, and only as a key file, never run.
    if (!path.starts_with('/') || !path.ends_with(desktopSuffix)) return std::nullopt;
    GObjectHandle<GDesktopAppInfo> info(g_desktop_app_info_new_from_filename(path.c_str()));
    if (!info) return std::nullopt;
    return entryFrom(info.get(), path);
}

std::optional<DesktopEntry> DesktopEntryIndex::forWindowClass(const std::optional<std::string>& instanceName,
                                                              const std::optional<std::string>& className) const {
    auto isClassName = [&](const std::optional<std::string>& value, auto&& equal) {
        return value && ((className && equal(*value, *className)) || (instanceName && equal(*value, *instanceName)));
    };
    auto exactly = [](const std::string& left, const std::string& right) { return left == right; };
    for (const auto& candidate : candidates_) {
        if (isClassName(candidate.startupWmClass, exactly)) return candidate.entry;
    }
    for (const auto& candidate : candidates_) {
        if (isClassName(std::optional<std::string>(candidate.entry.id), equalIgnoringCase)) return candidate.entry;
    }
    return std::nullopt;
}

std::optional<DesktopEntry> DesktopEntryIndex::forExecutable(const std::string& executablePath) const {
    for (const auto& candidate : candidates_) {
        if (candidate.executablePath == executablePath) return candidate.entry;
    }
    return std::nullopt;
}

}  // namespace velmo::linux_desktop
