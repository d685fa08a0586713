#include "platform/linux/apps/desktop_entries.h"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <set>
#include <string_view>

#include "platform/linux/apps/entry_files.h"
#include "platform/linux/apps/entry_folder_watch.h"
#include "platform/linux/glib/handles.h"

namespace velmo::linux_desktop {

namespace {

constexpr std::string_view desktopSuffix = ".desktop";

// Null and empty text both become nullopt, so an empty StartupWMClass cannot match an empty class
// name.
std::optional<std::string> optionalText(const char* text) {
    if (!text || !*text) return std::nullopt;
    return std::string(text);
}

std::string withoutDesktopSuffix(std::string id) {
    if (id.ends_with(desktopSuffix)) id.resize(id.size() - desktopSuffix.size());
    return id;
}

// Resolves symbolic links and requires the file to exist. The error_code overload reports a
// missing file as nullopt instead of throwing.
std::optional<std::string> canonicalPath(const std::string& path) {
    std::error_code error;
    auto canonical = std::filesystem::canonical(path, error);
    if (error) return std::nullopt;
    return canonical.string();
}

std::optional<std::string> optionalBoundedText(const char* text) {
    auto value = optionalText(text);
    if (value) value = boundedEntryText(std::move(*value));
    return value;
}

// A class cut short would claim windows of another class that starts alike.
std::optional<std::string> keptWindowClass(const char* text) {
    auto value = optionalText(text);
    if (value && value->size() > entryTextLimit) return std::nullopt;
    return value;
}

// Folds ASCII letters only, so the result does not depend on the locale.
bool equalIgnoringCase(std::string_view left, std::string_view right) {
    return left.size() == right.size() &&
           std::equal(left.begin(), left.end(), right.begin(), [](char a, char b) { return g_ascii_tolower(a) == g_ascii_tolower(b); });
}

// The id and the name are bounded, but the path is kept whole because it is compared with other
// paths later.
DesktopEntry entryFrom(GDesktopAppInfo* info, std::string id, std::string filePath) {
    return {boundedEntryText(std::move(id)), optionalBoundedText(g_app_info_get_name(G_APP_INFO(info))), std::move(filePath)};
}

}  // namespace

DesktopEntryIndex DesktopEntryIndex::load(EntryFolderWatch* watch) {
    DesktopEntryIndex index;
    std::set<std::string> seenIds;
    FolderVisitor watched;
    if (watch) watched = [watch](const std::string& folder) { watch->watch(folder); };
    for (const auto& folder : applicationFolders()) {
        for (auto& file : entryFilesUnder(folder, watched)) {
            if (!seenIds.insert(file.id).second) continue;
            auto info = loadEntryFile(file.path);
            if (!info || g_desktop_app_info_get_is_hidden(info.get())) continue;
            bool shown = file.atTopLevel && isShownEntry(info.get());
            index.candidates_.push_back({entryFrom(info.get(), std::move(file.id), std::move(file.path)),
                                         keptWindowClass(g_desktop_app_info_get_startup_wm_class(info.get())), entryCommandOf(info.get()), shown});
        }
    }
    return index;
}

std::optional<DesktopEntry> DesktopEntryIndex::forLaunchedFile(const std::string& path) const {
    // Paths are compared as written, so another spelling of an installed entry's path is handled
    // as a file of its own below.
    for (const auto& candidate : candidates_) {
        if (candidate.entry.filePath == path) return candidate.entry;
    }
    // The launcher's record comes from the process itself: only an absolute
    // path to a desktop file is read, and only as a key file, never run.
    if (!path.starts_with('/') || !path.ends_with(desktopSuffix)) return std::nullopt;
    GObjectHandle<GDesktopAppInfo> info = loadEntryFile(path);
    if (!info) return std::nullopt;
    // The id comes from the file name alone: /opt/tool/viewer.desktop gives "viewer". The entry is
    // not added to the index.
    return entryFrom(info.get(), withoutDesktopSuffix(std::filesystem::path(path).filename().string()), path);
}

std::optional<DesktopEntry> DesktopEntryIndex::forWindowClass(const std::optional<std::string>& instanceName,
                                                              const std::optional<std::string>& className) const {
    // A missing value or class name matches nothing.
    auto isClassName = [&](const std::optional<std::string>& value, auto&& equal) {
        return value && ((className && equal(*value, *className)) || (instanceName && equal(*value, *instanceName)));
    };
    auto exactly = [](const std::string& left, const std::string& right) { return left == right; };
    // This pass covers the whole list before ids are tried, so a StartupWMClass match late in the
    // list beats an id match early in it.
    for (const auto& candidate : candidates_) {
        if (isClassName(candidate.startupWmClass, exactly)) return candidate.entry;
    }
    for (const auto& candidate : candidates_) {
        // Here a window of class "Gedit" finds the entry with the id "gedit".
        if (isClassName(std::optional<std::string>(candidate.entry.id), equalIgnoringCase)) return candidate.entry;
    }
    return std::nullopt;
}

std::optional<DesktopEntry> DesktopEntryIndex::forExecutable(const ProcessCommand& process) const {
    for (const auto& candidate : candidates_) {
        if (runsEntryCommand(process, candidate.command)) return candidate.entry;
    }
    return std::nullopt;
}

std::optional<std::string> DesktopEntryIndex::fileForId(const std::string& id) const {
    for (const auto& candidate : candidates_) {
        if (candidate.entry.id == id) return candidate.entry.filePath;
    }
    return std::nullopt;
}

std::optional<std::string> DesktopEntryIndex::programRunBy(const std::string& path) const {
    auto program = canonicalPath(path);
    if (!program || isInterpreter(*program)) return std::nullopt;
    bool run = std::any_of(candidates_.begin(), candidates_.end(),
                           [&](const Candidate& candidate) { return candidate.shown && candidate.command.program == program; });
    if (!run) return std::nullopt;
    return program;
}

}  // namespace velmo::linux_desktop
