#pragma once

// Whether anything in the application folders changed since they were read.
// The kernel queues a folder's changes (an entry added, removed, renamed or
// written in place) as they happen, so a lookup that finds nothing queued
// may answer from what was read before and still see every change made
// before it began.

#include <string>
#include <vector>

#include "protocol/unique_fd.h"

namespace velmo::linux_desktop {

class EntryFolderWatch {
public:
    EntryFolderWatch();

    // Watches the folder (not its subfolders) from now on. A folder that does
    // not exist yet is looked for again by changed().
    void watch(const std::string& folder);

    // Whether a watched folder changed or a missing one appeared; always
    // true when the system would not watch a folder (no watches left, a
    // folder that cannot be read), so that the folders are read every time.
    bool changed();

private:
    UniqueFd queue_;
    std::vector<std::string> missing_;
    bool blind_ = false;
};

}  // namespace velmo::linux_desktop
