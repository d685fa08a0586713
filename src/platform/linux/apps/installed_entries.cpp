#include "platform/linux/apps/installed_entries.h"

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/apps/entry_files.h"
#include "platform/linux/apps/entry_folder_watch.h"

namespace velmo::linux_desktop {

namespace {

struct ReadEntries {
    std::vector<std::string> folders;
    std::optional<EntryFolderWatch> watch;
    std::shared_ptr<const DesktopEntryIndex> index;
};

}  // namespace

std::shared_ptr<const DesktopEntryIndex> installedEntries() {
    static std::mutex mutex;
    static ReadEntries read;
    // Lookups that come together wait for one reading rather than each
    // making its own.
    std::lock_guard lock(mutex);
    auto folders = applicationFolders();
    if (read.index && read.folders == folders && !read.watch->changed()) return read.index;
    // The watch starts before the folders are read: a change made while they
    // are read is seen by the next lookup.
    read.watch.emplace();
    read.index = std::make_shared<const DesktopEntryIndex>(DesktopEntryIndex::load(&*read.watch));
    read.folders = std::move(folders);
    return read.index;
}

}  // namespace velmo::linux_desktop
