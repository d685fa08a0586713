/*
 * Merges running and installed applications into one list through a map keyed by path. Running
 * processes go in first and installed entries only fill paths still free, so the order of the two
 * loops decides which record survives. The map is then emptied into the result and sorted by name.
 */
#include "actions/app_inventory.h"

#include <algorithm>
#include <clocale>
#include <cstring>
#include <map>

#include "observation/accessibility_readers.h"
#include "observation/running_app_lookup.h"
#include "observation/text_units.h"
#include "platform/platform.h"

namespace velmo {

namespace {

AppInventoryItem runningItem(const RunningApplication& application, const std::string& path) {
    return {appDisplayName(application, path), stableBundleIdentifier(application), path, true, application.processIdentifier};
}

// The locale's collation of the lower-cased names; strcoll follows the
// locale the service runs in (LC_COLLATE), as a person's file manager does.
bool namesInOrder(const AppInventoryItem& left, const AppInventoryItem& right) {
    return std::strcoll(lowercased(left.name).c_str(), lowercased(right.name).c_str()) < 0;
}

}  // namespace

AppsListResult AppInventory::listApps() {
    Workspace& workspace = *platform().workspace;
    std::map<std::string, AppInventoryItem> byPath;
    for (const auto& application : workspace.runningApplications()) {
        auto path = appExecutableOrBundlePath(application);
        // The path is the key, so a process without one cannot be listed.
        if (!path) continue;
        // When several processes share a path, the last one enumerated supplies the pid.
        byPath.insert_or_assign(*path, runningItem(application, *path));
    }
    for (const auto& directory : workspace.applicationDirectories()) {
        for (const auto& installed : workspace.installedApplications(directory)) {
            // Also drops a path already added from an earlier folder.
            if (byPath.count(installed.path)) continue;
            byPath.emplace(installed.path, AppInventoryItem{installed.displayName, installed.bundleIdentifier, installed.path, false, std::nullopt});
        }
    }
    AppsListResult result;
    for (auto& [path, item] : byPath) result.apps.push_back(std::move(item));
    // Items arrive in path order, and the stable sort keeps that order among equal names.
    std::stable_sort(result.apps.begin(), result.apps.end(), namesInOrder);
    return result;
}

}  // namespace velmo
