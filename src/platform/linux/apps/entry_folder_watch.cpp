#include "platform/linux/apps/entry_folder_watch.h"

#include <sys/inotify.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

namespace velmo::linux_desktop {

namespace {

// Attribute changes count: a file made unreadable is no longer an entry.
constexpr std::uint32_t folderChanges = IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

bool isFolder(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

}  // namespace

EntryFolderWatch::EntryFolderWatch() : queue_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) { blind_ = !queue_; }

void EntryFolderWatch::watch(const std::string& folder) {
    if (blind_) return;
    if (::inotify_add_watch(queue_.get(), folder.c_str(), folderChanges) >= 0) return;
    if (errno == ENOENT || errno == ENOTDIR) {
        missing_.push_back(folder);
        return;
    }
    blind_ = true;
}

bool EntryFolderWatch::changed() {
    if (blind_) return true;
    bool queued = false;
    alignas(inotify_event) char events[4096];
    // The events themselves do not matter (an overflow of the queue is one
    // too): any change means reading the folders again.
    for (;;) {
        ssize_t count = ::read(queue_.get(), events, sizeof events);
        if (count > 0) {
            queued = true;
            continue;
        }
        if (count < 0 && errno == EINTR) continue;
        break;
    }
    return queued || std::any_of(missing_.begin(), missing_.end(), isFolder);
}

}  // namespace velmo::linux_desktop
