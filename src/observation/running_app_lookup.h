#pragma once

// The one lookup by which every operation finds an application that already
// runs, by process id, bundle identifier, path or name. It never launches.

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

#include "platform/workspace.h"

namespace velmo {

// Throws invalidArgument "app_not_found" when no rule matches.
RunningApplication resolveRunningApp(const std::optional<std::string>& name, const std::optional<std::string>& bundleId,
                                     const std::optional<std::string>& path, std::optional<pid_t> targetPid);

// Exact match, after lower-casing, of the localized, executable or bundle
// name; the development build of the desktop application also answers to
// its aliases.
bool appNameMatches(const RunningApplication& application, std::string_view lowercasedName);

// The bundle's path when there is one, else the executable's.
std::optional<std::string> appExecutableOrBundlePath(const RunningApplication& application);

}  // namespace velmo
