#pragma once

// Installed applications as the XDG application folders hold them, and
// launching them through GIO.

#include <optional>
#include <string>
#include <vector>

#include "platform/workspace.h"

namespace velmo::linux_desktop {

// The desktop entries at the top level of the folder, in the listing's
// order, without those marked Hidden or NoDisplay. The entry id (the file
// name without ".desktop") stands for the bundle identifier.
std::vector<InstalledApplication> installedEntriesIn(const std::string& folder);

// The file of the entry with that id, the first folder's where several have one.
std::optional<std::string> entryFileForId(const std::string& bundleIdentifier);

// Only what the user installed is started: a desktop entry the listing
// shows (at the top level of an application folder, neither Hidden nor
// NoDisplay) is launched as its entry (through the session bus for an entry
// that asks for that, then without a pid), and a program that one of those
// entries runs is spawned directly. Anything else is refused, so that a
// client cannot run an arbitrary file it got onto the disk. Errors carry
// GIO's own text.
LaunchOutcome launchPath(const std::string& path);

}  // namespace velmo::linux_desktop
