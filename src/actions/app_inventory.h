#pragma once

// The applications a client can ask for: the installed ones (desktop entries
// at the top level of the application folders) and the running ones, one
// item per path, a running process winning over its installed entry.

#include "protocol/operations/list_apps.h"

namespace velmo {

namespace AppInventory {

// Sorted by name, ignoring case, with the locale's collation.
AppsListResult listApps();

}  // namespace AppInventory

}  // namespace velmo
