#pragma once

// Desktop entry files as a user can place them. Any local user can put a
// file named "*.desktop" in their own applications folder, and the service
// reads those folders on every listing: a FIFO would hold the reading
// thread for as long as nobody writes to it, a huge file or a huge Name
// would be answered whole, and a folder named twice in XDG_DATA_DIRS would
// be read twice. Everything here reads only regular files, without
// blocking, bounded in size, and each folder once.

#include <gio/gdesktopappinfo.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/linux/glib/handles.h"

namespace velmo::linux_desktop {

// Real entries with every translation stay far below this (Debian's largest,
// GNOME Calculator's, has 16 KiB).
inline constexpr std::size_t entryFileLimit = 128 * 1024;
// A folder's walk stops after this many names (files and folders alike); a
// system's folders hold a few hundred entries.
inline constexpr std::size_t entryFolderNameLimit = 4096;
// Names and other strings of an entry are cut to this many bytes, at a character.
inline constexpr std::size_t entryTextLimit = 256;

// The entry at path when it is a regular file of at most entryFileLimit
// bytes that describes an application; null otherwise. An entry read to be
// launched gets what its toolkit needs to publish its tree
// (accessible_launch.h).
enum class EntryUse { reading, launching };
GObjectHandle<GDesktopAppInfo> loadEntryFile(const std::string& path, EntryUse use = EntryUse::reading);

// $XDG_DATA_HOME/applications (else ~/.local/share/applications), then
// applications under each $XDG_DATA_DIRS entry (else /usr/local/share and
// /usr/share), each directory once.
std::vector<std::string> applicationFolders();

// The "*.desktop" names under a folder and its subfolders (symbolic links to
// folders are not followed), with the desktop file id each stands for: the
// path below the folder with "/" read as "-", as GIO names them; at most
// entryFolderNameLimit names are walked. Each subfolder is handed to
// enteringFolder before its names are read.
struct EntryFile {
    std::string path;
    std::string id;  // without ".desktop"
    bool atTopLevel = true;
};
using FolderVisitor = std::function<void(const std::string& folder)>;
std::vector<EntryFile> entryFilesUnder(const std::string& folder, const FolderVisitor& enteringFolder = {});

// Whether the entry is one that listing shows: neither Hidden nor NoDisplay.
bool isShownEntry(GDesktopAppInfo* info);

// The text cut to entryTextLimit bytes without splitting a UTF-8 character.
std::string boundedEntryText(std::string text);

// The folders in order, each directory once: later names of a directory
// already listed (the same path again, or another path to it) are dropped.
std::vector<std::string> distinctFolders(const std::vector<std::string>& folders);

// Whether path names a file at the top level of one of the folders, the
// folders' symbolic links resolved (a link in a folder that points to
// another folder does not count; the entry itself may be a link). Entries in
// subfolders are not listed, so they count as installed nowhere.
bool isAtTopOfAnyFolder(const std::string& path, const std::vector<std::string>& folders);

}  // namespace velmo::linux_desktop
