/*
 * Checks how a request naming an application by pid, bundle id, path or name is matched to one
 * running application. A fake desktop lists five applications, and a table of lookups runs against
 * them. A pid that matches wins over the rest, and the bundle id and the path each come before the
 * name. A field that matches nothing passes the search on to the next one given, and a lookup that
 * matches nowhere ends in an invalid argument error with the payload "app_not_found".
 */
#include "observation/running_app_lookup.h"

#include <gtest/gtest.h>

#include "fake/fake_desktop.h"
#include "protocol/service_error.h"

namespace velmo {
namespace {

// Builds a record from the five fields the lookup tests use and leaves the others at their
// defaults.
RunningApplication application(pid_t pid, std::optional<std::string> name, std::optional<std::string> bundleIdentifier,
                               std::optional<std::string> executablePath, std::optional<std::string> bundlePath) {
    RunningApplication record;
    record.processIdentifier = pid;
    record.localizedName = std::move(name);
    record.bundleIdentifier = std::move(bundleIdentifier);
    record.executablePath = std::move(executablePath);
    record.bundlePath = std::move(bundlePath);
    return record;
}

// The table uses 9999 as a pid that nobody has, so no application added here may take that number.
constexpr pid_t editorPid = 101;
constexpr pid_t velmoDevPid = 202;
constexpr pid_t terminalPid = 303;
constexpr pid_t firstNotesPid = 404;
constexpr pid_t secondNotesPid = 405;

// The five applications differ in what they lack. The editor has every field, the terminal has no
// bundle path, and the other three have neither a bundle id nor a bundle path.
class RunningAppLookupTest : public ::testing::Test {
protected:
    void SetUp() override {
        desktop = fake::FakeDesktop::install();
        auto& workspace = *desktop.workspace;
        workspace.addApplication(application(editorPid, "Text Editor", "org.gnome.gedit", "/usr/bin/gedit", "/usr/share/applications/org.gnome.gedit.desktop"));
        // The reported name is "Electron" and there is no bundle id, so the executable's path is
        // what ties this process to the velmo aliases and to "com.velmo.app".
        workspace.addApplication(application(velmoDevPid, "Electron", std::nullopt, "/opt/velmo/Velmo-Desktop", std::nullopt));
        workspace.addApplication(application(terminalPid, "Terminal", "org.example.terminal", "/usr/bin/terminal-app", std::nullopt));
        workspace.addApplication(application(firstNotesPid, "Notes", std::nullopt, "/usr/bin/notes", std::nullopt));
        // The two Notes entries share a name and differ in path. This one must be added second,
        // because the table expects the first listed to win.
        workspace.addApplication(application(secondNotesPid, "Notes", std::nullopt, "/usr/local/bin/notes", std::nullopt));
    }

    fake::FakeDesktop desktop;
};

// One lookup with its four optional inputs and the pid it should find. The description names the
// rule that the row isolates.
struct LookupCase {
    const char* description;
    std::optional<std::string> name;
    std::optional<std::string> bundleId;
    std::optional<std::string> path;
    std::optional<pid_t> targetPid;
    std::optional<pid_t> expectedPid;  // absent: app_not_found
};

TEST_F(RunningAppLookupTest, rulesAreTriedInOrderAndTheFirstMatchWins) {
    // Where a row gives two fields, they point to different applications, or one of them to none,
    // so the result tells which rule decided. With the name "terminal" and the path
    // "/usr/bin/notes", the name would give 303 and the path gives 404; the row expects 404. The
    // first row is the exception in that its name and bundle id agree on 101, against the pid 303.
    const std::vector<LookupCase> cases{
        {"a target pid wins over every other field", "Text Editor", "org.gnome.gedit", std::nullopt, terminalPid, terminalPid},
        {"a target pid nobody has falls through to the bundle id", std::nullopt, "org.gnome.gedit", std::nullopt, 9999, editorPid},
        {"a target pid nobody has falls through to the name", "terminal", std::nullopt, std::nullopt, 9999, terminalPid},
        {"a target pid nobody has is not found by itself", std::nullopt, std::nullopt, std::nullopt, 9999, std::nullopt},
        {"the bundle id is tried before the name", "text editor", "org.example.terminal", std::nullopt, std::nullopt, terminalPid},
        {"the bundle id is compared exactly", std::nullopt, "ORG.GNOME.GEDIT", std::nullopt, std::nullopt, std::nullopt},
        {"an unknown bundle id falls through to the name", "Terminal", "org.example.unknown", std::nullopt, std::nullopt, terminalPid},
        {"the path is the bundle's path", std::nullopt, std::nullopt, "/usr/share/applications/org.gnome.gedit.desktop", std::nullopt, editorPid},
        {"the executable's path stands in only without a bundle", std::nullopt, std::nullopt, "/usr/bin/terminal-app", std::nullopt, terminalPid},
        {"the executable's path is not the path of an application with a bundle", std::nullopt, std::nullopt, "/usr/bin/gedit", std::nullopt,
         std::nullopt},
        {"the path is tried before the name", "terminal", std::nullopt, "/usr/bin/notes", std::nullopt, firstNotesPid},
        {"the name ignores case on both sides", "TEXT EDITOR", std::nullopt, std::nullopt, std::nullopt, editorPid},
        {"the executable's file name is a name", "Gedit", std::nullopt, std::nullopt, std::nullopt, editorPid},
        {"the bundle's file name without extension is a name", "org.gnome.gedit", std::nullopt, std::nullopt, std::nullopt, editorPid},
        {"a prefix of a name is not the name", "Text", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"a part of a name is not the name", "editor", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"a name with an extension is not the file name", "gedit.desktop", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"of two applications with one name the first listed wins", "notes", std::nullopt, std::nullopt, std::nullopt, firstNotesPid},
        {"the development build answers to velmo", "velmo", std::nullopt, std::nullopt, std::nullopt, velmoDevPid},
        {"the development build answers to velmo-desktop", "velmo-desktop", std::nullopt, std::nullopt, std::nullopt, velmoDevPid},
        {"the development build answers to velmo desktop in any case", "Velmo Desktop", std::nullopt, std::nullopt, std::nullopt, velmoDevPid},
        {"the development build has the bundle id com.velmo.app", std::nullopt, "com.velmo.app", std::nullopt, std::nullopt, velmoDevPid},
        {"an alias is no prefix either", "velm", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"nothing given is not found", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"an empty name matches no application", "", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& lookup : cases) {
        // All rows share the same assertions, so the trace is what tells which row failed.
        SCOPED_TRACE(lookup.description);
        if (lookup.expectedPid) {
            EXPECT_EQ(resolveRunningApp(lookup.name, lookup.bundleId, lookup.path, lookup.targetPid).processIdentifier, *lookup.expectedPid);
            continue;
        }
        // The error is caught by hand because its case and payload are checked as well as its
        // type. Reaching the line after the call means that something was found, which is reported
        // as a failure.
        try {
            resolveRunningApp(lookup.name, lookup.bundleId, lookup.path, lookup.targetPid);
            ADD_FAILURE() << "found an application";
        } catch (const VelmoComputerUseError& error) {
            EXPECT_EQ(error.errorCase(), VelmoComputerUseError::Case::invalidArgument);
            EXPECT_EQ(error.payload(), "app_not_found");
        }
    }
}

TEST(RunningAppLookup, theAliasesBelongToTheDevelopmentBuildOnly) {
    fake::FakeDesktop desktop = fake::FakeDesktop::install();
    // Both the name and the executable's file name begin with "velmo" and neither equals an alias.
    // The lookup must not hand out this helper for "velmo" or for the development build's bundle
    // id.
    desktop.workspace->addApplication(application(77, "Velmo Helper", std::nullopt, "/usr/bin/velmo-helper", std::nullopt));
    EXPECT_THROW(resolveRunningApp("velmo", std::nullopt, std::nullopt, std::nullopt), VelmoComputerUseError);
    EXPECT_THROW(resolveRunningApp(std::nullopt, "com.velmo.app", std::nullopt, std::nullopt), VelmoComputerUseError);
}

TEST_F(RunningAppLookupTest, everyRuleJudgesOneReadingOfTheRunningApplications) {
    // All four fields are given and none matches, so the search has to go through every rule
    // before it fails.
    EXPECT_THROW(resolveRunningApp("nobody", "org.nobody", "/nowhere", 9999), VelmoComputerUseError);
    // One listing for the whole search means that all rules see the same set of applications. With
    // a fresh listing for each rule, an application starting or quitting in between could be
    // judged by some rules and not by others.
    EXPECT_EQ(desktop.workspace->listings(), 1u);
}

TEST(AppExecutableOrBundlePath, prefersTheBundleThenTheExecutable) {
    // Both paths are present here and the bundle's is returned. The next two checks take away the
    // bundle and then the executable.
    EXPECT_EQ(appExecutableOrBundlePath(application(1, std::nullopt, std::nullopt, "/usr/bin/a", "/usr/share/applications/a.desktop")),
              "/usr/share/applications/a.desktop");
    EXPECT_EQ(appExecutableOrBundlePath(application(1, std::nullopt, std::nullopt, "/usr/bin/a", std::nullopt)), "/usr/bin/a");
    // A name and a bundle id don't stand in for a path, so the result is absent rather than empty.
    EXPECT_EQ(appExecutableOrBundlePath(application(1, "A", "org.a", std::nullopt, std::nullopt)), std::nullopt);
}

}  // namespace
}  // namespace velmo
