#pragma once

// The installed desktop entries (XDG ".desktop" files) that name running
// applications: an entry's id stands for a bundle identifier, its Name for
// the application's name and its file for the application bundle.

#include <optional>
#include <string>
#include <vector>

#include "platform/linux/apps/entry_commands.h"

namespace velmo::linux_desktop {

struct DesktopEntry {
    std::string id;  // the desktop file id without ".desktop", e.g. org.gnome.gedit
    std::optional<std::string> name;
    std::string filePath;
};

// A snapshot of the installed entries, read once and then matched against
// any number of processes. Where several folders hold an entry with the same
// id, the first folder's wins (and hides the others when it is Hidden), as
// in GIO; entry files are read as entry_files.h says, and every string kept
// is bounded (a StartupWMClass too long to keep claims no window).
class EntryFolderWatch;
class DesktopEntryIndex {
public:
    // Each folder is handed to the watch, when given, before it is read.
    static DesktopEntryIndex load(EntryFolderWatch* watch = nullptr);

    // The entry a launcher recorded for the process: one of the installed
    // entries with that file, else the file itself when it is a desktop entry.
    std::optional<DesktopEntry> forLaunchedFile(const std::string& path) const;
    // The first entry whose StartupWMClass equals one of the window's class
    // names, else whose id equals one of them ignoring case.
    std::optional<DesktopEntry> forWindowClass(const std::optional<std::string>& instanceName, const std::optional<std::string>& className) const;
    // The first entry whose Exec runs what the process runs (entry_commands.h).
    std::optional<DesktopEntry> forExecutable(const ProcessCommand& process) const;
    // The file of the entry with that id.
    std::optional<std::string> fileForId(const std::string& id) const;
    // The program at path, resolved, when one of the entries the listing
    // shows runs it; an interpreter is the program of none (its entries run
    // their scripts).
    std::optional<std::string> programRunBy(const std::string& path) const;

private:
    struct Candidate {
        DesktopEntry entry;
        std::optional<std::string> startupWmClass;
        EntryCommand command;
        bool shown = false;  // at a folder's top level, neither Hidden nor NoDisplay
    };

    std::vector<Candidate> candidates_;
};

}  // namespace velmo::linux_desktop
