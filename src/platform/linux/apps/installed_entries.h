#pragma once

// The installed desktop entries as every lookup sees them. Every observation
// names the running applications from the entries, and reading thousands of
// files (or large ones) each time made an observation of any application
// cost seconds: the entries are read once and read again only when one of
// the application folders changed (entry_folder_watch.h), so an answer is
// the one a fresh reading would give. Two things change without a folder
// changing and are seen only at the next change: the file behind an entry
// that is a symbolic link, and the program a name in PATH resolves to (a
// package that moves one usually rewrites its folder's mimeinfo.cache too).

#include <memory>

#include "platform/linux/apps/desktop_entries.h"

namespace velmo::linux_desktop {

// Safe to call from any thread; callers keep what they got for as long as
// they use it, while a change gives later callers a new index.
std::shared_ptr<const DesktopEntryIndex> installedEntries();

}  // namespace velmo::linux_desktop
