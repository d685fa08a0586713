#pragma once

// The installed desktop entries (XDG ".desktop" files) that name running
// applications: an entry's id stands for a bundle identifier, its Name for
// the application's name and its file for the application bundle.

#include <optional>
#include <string>
#include <vector>

namespace velmo::linux_desktop {

struct DesktopEntry {
    std::string id;  // the desktop file id without ".desktop", e.g. org.gnome.gedit
    std::optional<std::string> name;
    std::string filePath;
};

// A snapshot of the installed entries, read once and then matched against
// any number of processes. Where several folders hold an entry with the same
// id, the first folder's wins (and hides the others when it is Hidden), as
// in GIO; entry files are read as entry_files.h says.
class DesktopEntryIndex {
public:
    static DesktopEntryIndex load();

    // The entry a launcher recorded for the process: one of the installed
    // entries with that file, else the file itself when it is a desktop entry.
    std::optional<DesktopEntry> forLaunchedFile(const std::string& path) const;
    // The first entry whose StartupWMClass equals one of the window's class
    // names, else whose id equals one of them ignoring case.
    std::optional<DesktopEntry> forWindowClass(const std::optional<std::string>& instanceName, const std::optional<std::string>& className) const;
    // The first entry whose Exec program is the executable file.
    std::optional<DesktopEntry> forExecutable(const std::string& executablePath) const;
    // The file of the entry with that id.
    std::optional<std::string> fileForId(const std::string& id) const;
    // The program at path, resolved, when one of the entries runs it.
    std::optional<std::string> programRunBy(const std::string& path) const;

private:
    struct Candidate {
        DesktopEntry entry;
        std::optional<std::string> startupWmClass;
        std::optional<std::string> executablePath;  // canonical
    };

    std::vector<Candidate> candidates_;
};

}  // namespace velmo::linux_desktop
