/*
 * Finds a running application by trying up to four rules in a fixed order: process id, bundle
 * identifier, path, then name. The rules are tests over one list of applications, and the first
 * application that satisfies the earliest matching rule is returned as a copy. Name matching
 * compares lower-cased names first and falls back to a fixed alias list for the desktop
 * application's development build.
 */
#include "observation/running_app_lookup.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <functional>
#include <vector>

#include "observation/accessibility_readers.h"
#include "observation/text_units.h"
#include "platform/platform.h"
#include "protocol/service_error.h"

namespace velmo {

namespace {

constexpr std::string_view appNotFound = "app_not_found";

// Names under which a running development build of the desktop application
// is found when none of its own names match.
constexpr std::array<std::string_view, 3> velmoDesktopNameAliases{"velmo", "velmo-desktop", "velmo desktop"};

// The last path component without its extension, as bundle and executable
// names are compared.
std::string fileStem(const std::string& path) { return std::filesystem::path(path).stem().string(); }

using ApplicationTest = std::function<bool(const RunningApplication&)>;

// Returns the earliest match in list order, so when several applications satisfy a rule, the order
// of the list decides.
std::optional<RunningApplication> firstMatching(const std::vector<RunningApplication>& applications, const ApplicationTest& test) {
    auto found = std::find_if(applications.begin(), applications.end(), test);
    if (found == applications.end()) return std::nullopt;
    return *found;
}

}  // namespace

std::optional<std::string> appExecutableOrBundlePath(const RunningApplication& application) {
    if (application.bundlePath) return application.bundlePath;
    return application.executablePath;
}

// The caller must pass the name already lower-cased: only the application's own names are folded
// here, so "Notes" as an argument would match nothing.
bool appNameMatches(const RunningApplication& application, std::string_view lowercasedName) {
    std::vector<std::string> names;
    if (application.localizedName) names.push_back(*application.localizedName);
    // A path ending in "Foo.app" contributes "Foo", so the name can be given without its
    // extension.
    if (application.executablePath) names.push_back(fileStem(*application.executablePath));
    if (application.bundlePath) names.push_back(fileStem(*application.bundlePath));
    for (const auto& name : names) {
        if (lowercased(name) == lowercasedName) return true;
    }
    if (!isVelmoDesktopDevApp(application)) return false;
    return std::find(velmoDesktopNameAliases.begin(), velmoDesktopNameAliases.end(), lowercasedName) != velmoDesktopNameAliases.end();
}

RunningApplication resolveRunningApp(const std::optional<std::string>& name, const std::optional<std::string>& bundleId,
                                     const std::optional<std::string>& path, std::optional<pid_t> targetPid) {
    // One reading of the list for every rule, so the rules judge the same desktop.
    const std::vector<RunningApplication> applications = platform().workspace->runningApplications();

    // The test may dereference its optional argument, so it must run only when given is true.
    struct Rule {
        bool given;
        ApplicationTest test;
    };
    // The order is the precedence, from the most specific identification to the least. In the path
    // rule an application with a bundle path is compared by that alone, and one with neither path
    // equals no requested path.
    const std::array rules{
        Rule{targetPid.has_value(), [&](const RunningApplication& application) { return application.processIdentifier == *targetPid; }},
        Rule{bundleId.has_value(), [&](const RunningApplication& application) { return stableBundleIdentifier(application) == *bundleId; }},
        Rule{path.has_value(), [&](const RunningApplication& application) { return appExecutableOrBundlePath(application) == *path; }},
        Rule{name.has_value(), [&, lowercasedName = name ? lowercased(*name) : std::string()](const RunningApplication& application) {
                 return appNameMatches(application, lowercasedName);
             }},
    };
    for (const auto& rule : rules) {
        if (!rule.given) continue;
        // A given rule that matches nothing does not end the search: a process id that is no
        // longer running still lets the bundle identifier, path or name decide.
        if (auto found = firstMatching(applications, rule.test)) return *found;
    }
    throw VelmoComputerUseError::invalidArgument(std::string(appNotFound));
}

}  // namespace velmo
