#pragma once

// Installed applications as the XDG application folders hold them, and
// launching them through GIO.

#include <optional>
#include <string>
#include <vector>

#include "platform/workspace.h"

namespace velmo::linux_desktop {

// $XDG_DATA_HOME/applications (else ~/.local/share/applications), then
// applications under each $XDG_DATA_DIRS entry (else /usr/local/share and /usr/share).
std::vector<std::string> applicationFolders();

// The desktop entries at the top level of the folder, in the listing's
// order, without those marked Hidden or NoDisplay. The entry id (the file
// name without ".desktop") stands for the bundle identifier.
std::vector<InstalledApplication> installedEntriesIn(const std::string& folder);

// The file of the entry with that id, as GIO finds it across the folders.
std::optional<std::string> entryFileForId(const std::string& bundleIdentifier);

// A desktop entry is launched as its entry (through the session bus for an
// entry that asks for that, then without a pid); any other path is spawned
// directly as an executable. Errors carry GIO's own text.
LaunchOutcome launchPath(const std::string& path);

}  // namespace velmo::linux_desktop
