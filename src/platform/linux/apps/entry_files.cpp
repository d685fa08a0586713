#include "platform/linux/apps/entry_files.h"

#include <gio/gio.h>

#include <algorithm>
#include <filesystem>
#include <memory>

#include "platform/linux/apps/accessible_launch.h"
#include "platform/regular_file.h"

namespace velmo::linux_desktop {

namespace {

constexpr std::string_view desktopSuffix = ".desktop";

struct KeyFileFree {
    void operator()(GKeyFile* file) const { g_key_file_free(file); }
};

// Resolves what exists of the path and keeps the rest as written, so that a
// missing file inside a folder still counts as inside it.
std::filesystem::path resolved(const std::string& path) {
    std::error_code error;
    auto result = std::filesystem::weakly_canonical(std::filesystem::path(path), error);
    if (error) result = std::filesystem::path(path).lexically_normal();
    // "folder/" and "folder" are one folder.
    if (!result.has_filename() && result.has_parent_path()) result = result.parent_path();
    return result;
}


}  // namespace

GObjectHandle<GDesktopAppInfo> loadEntryFile(const std::string& path, EntryUse use) {
    // One byte over the limit tells a file that is too large from one that fits.
    auto contents = readRegularFilePrefix(path, entryFileLimit + 1);
    if (contents.error != 0 || contents.bytes.size() > entryFileLimit) return nullptr;
    std::unique_ptr<GKeyFile, KeyFileFree> file(g_key_file_new());
    if (!g_key_file_load_from_data(file.get(), reinterpret_cast<const gchar*>(contents.bytes.data()), contents.bytes.size(), G_KEY_FILE_NONE,
                                   nullptr)) {
        return nullptr;
    }
    if (use == EntryUse::launching) {
        // An entry without an Exec key gives null here and is left unchanged. Otherwise only the
        // parsed copy in memory is altered, never the file on disk.
        if (gchar* exec = g_key_file_get_string(file.get(), G_KEY_FILE_DESKTOP_GROUP, G_KEY_FILE_DESKTOP_KEY_EXEC, nullptr)) {
            g_key_file_set_string(file.get(), G_KEY_FILE_DESKTOP_GROUP, G_KEY_FILE_DESKTOP_KEY_EXEC, withRendererAccessibility(exec).c_str());
            g_free(exec);
        }
    }
    // GIO returns null for a key file that does not describe an application, and that null reaches
    // the caller like the earlier failures.
    return GObjectHandle<GDesktopAppInfo>(g_desktop_app_info_new_from_keyfile(file.get()));
}

std::string boundedEntryText(std::string text) {
    if (text.size() <= entryTextLimit) return text;
    // text[end] is the first byte to be dropped, and it exists because the text is longer than the
    // limit. If a three-byte character starts at byte 255, byte 256 is a continuation, so end
    // moves back to 255 and the whole character goes.
    std::size_t end = entryTextLimit;
    // Continuation bytes are 10xxxxxx: back up to the start of the character.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    text.resize(end);
    return text;
}

std::vector<std::string> applicationFolders() {
    // The user's folder comes first, so it keeps its place when a system folder turns out to be
    // the same directory.
    std::vector<std::string> folders{(std::filesystem::path(g_get_user_data_dir()) / "applications").string()};
    for (const gchar* const* directory = g_get_system_data_dirs(); *directory; ++directory) {
        folders.push_back((std::filesystem::path(*directory) / "applications").string());
    }
    return distinctFolders(folders);
}

std::vector<EntryFile> entryFilesUnder(const std::string& folder, const FolderVisitor& enteringFolder) {
    std::vector<EntryFile> files;
    // Handed over before the walk opens the folder, so that nothing added
    // while it is read goes unseen.
    if (enteringFolder) enteringFolder(folder);
    std::error_code error;
    std::filesystem::recursive_directory_iterator walk(folder, std::filesystem::directory_options::skip_permission_denied, error);
    std::size_t names = 0;
    for (auto end = std::filesystem::recursive_directory_iterator(); !error && walk != end && names < entryFolderNameLimit; walk.increment(error), ++names) {
        std::error_code kindError;
        if (enteringFolder && walk->is_directory(kindError) && !walk->is_symlink(kindError)) enteringFolder(walk->path().string());
        std::string name = walk->path().filename().string();
        if (!name.ends_with(desktopSuffix)) continue;
        std::string id = walk->path().lexically_relative(folder).string();
        id.resize(id.size() - desktopSuffix.size());
        std::replace(id.begin(), id.end(), '/', '-');
        files.push_back({walk->path().string(), std::move(id), walk.depth() == 0});
    }
    return files;
}

bool isShownEntry(GDesktopAppInfo* info) { return !g_desktop_app_info_get_is_hidden(info) && !g_desktop_app_info_get_nodisplay(info); }

std::vector<std::string> distinctFolders(const std::vector<std::string>& folders) {
    std::vector<std::string> distinct;
    std::vector<std::filesystem::path> seen;
    for (const auto& folder : folders) {
        // The resolved path serves only for comparison; the result keeps each folder as it was
        // written.
        auto key = resolved(folder);
        if (std::find(seen.begin(), seen.end(), key) != seen.end()) continue;
        seen.push_back(std::move(key));
        distinct.push_back(folder);
    }
    return distinct;
}

bool isAtTopOfAnyFolder(const std::string& path, const std::vector<std::string>& folders) {
    // The folder part is resolved (".." and links to other places); the entry
    // itself may be a link its folder's owner put there.
    std::filesystem::path written(path);
    if (!written.is_absolute() || !written.has_filename()) return false;
    auto parent = resolved(written.parent_path().string());
    return std::any_of(folders.begin(), folders.end(), [&](const std::string& folder) { return parent == resolved(folder); });
}

}  // namespace velmo::linux_desktop
