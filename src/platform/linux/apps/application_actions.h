#pragma once

// The actions a GLib application exports on the session bus
// (org.gtk.Actions at the object path of its application id): how an
// application that shows no window, and so no menu bar, is asked for one.

#include <sys/types.h>

#include <string>
#include <vector>

namespace velmo::linux_desktop {

// Activates the first of the names that an application of the process
// exports; false when none does or the bus cannot be reached.
bool activateApplicationAction(pid_t pid, const std::vector<std::string>& actionNames);

}  // namespace velmo::linux_desktop
