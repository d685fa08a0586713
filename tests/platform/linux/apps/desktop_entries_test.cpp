// Matching processes to desktop entries, on entries the test installs in
// data directories of its own.

#include "platform/linux/apps/desktop_entries.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "temporary_directory.h"

namespace velmo {
namespace {

using linux_desktop::DesktopEntry;
using linux_desktop::DesktopEntryIndex;

// GIO reads the data directories once per process, before the first entry
// is looked up, so they are set before any test runs.
class TestDataDirectories : public ::testing::Environment {
public:
    void SetUp() override {
        std::filesystem::create_directories(applications());
        ::setenv("XDG_DATA_HOME", (directory.path() + "/home").c_str(), 1);
        ::setenv("XDG_DATA_DIRS", directory.path().c_str(), 1);
        // GIO ignores entries whose program is not installed, so every entry runs one that is.
        install("org.example.Notes", "Name=Notes\nExec=true %U\nStartupWMClass=NotesWindow\n");
        install("calculator", "Name=Calculator\nExec=/usr/bin/env calc\n");
        install("org.example.Shell", "Name=Shell\nExec=sh -c true\n");
        install("org.example.Hidden", "Name=Hidden\nExec=true\nNoDisplay=true\n");
        install("org.example.Classy", "Name=Classy\nExec=sleep 1\nStartupWMClass=Calculator\n");
    }

    std::string applications() const { return directory.path() + "/applications"; }
    std::string entryPath(const std::string& id) const { return applications() + "/" + id + ".desktop"; }

    testing::TemporaryDirectory directory;

private:
    void install(const std::string& id, const std::string& keys) {
        std::ofstream(entryPath(id)) << "[Desktop Entry]\nType=Application\n" << keys;
    }
};

TestDataDirectories* dataDirectories = static_cast<TestDataDirectories*>(::testing::AddGlobalTestEnvironment(new TestDataDirectories));

std::string canonical(const std::string& path) { return std::filesystem::canonical(path).string(); }

struct WindowClassCase {
    const char* description;
    std::optional<std::string> instanceName;
    std::optional<std::string> className;
    std::optional<std::string> expectedId;
};

TEST(DesktopEntries, aWindowClassFindsTheEntryThatClaimsItBeforeAnEntryNamedLikeIt) {
    const auto index = DesktopEntryIndex::load();
    const std::vector<WindowClassCase> cases{
        {"StartupWMClass equals the class name", "notes", "NotesWindow", "org.example.Notes"},
        {"StartupWMClass equals the instance name", "NotesWindow", std::nullopt, "org.example.Notes"},
        {"StartupWMClass is compared exactly", "noteswindow", "Noteswindow", std::nullopt},
        {"an entry that claims the class wins over the entry named like it", "calc", "Calculator", "org.example.Classy"},
        {"the id equals the class name ignoring case", "calc", "CALCULATOR", "calculator"},
        {"the id equals the instance name ignoring case", "CALCULATOR", "Calc", "calculator"},
        {"an id's last component is not the id", "shell", "Shell", std::nullopt},
        {"no class at all", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& window : cases) {
        SCOPED_TRACE(window.description);
        auto entry = index.forWindowClass(window.instanceName, window.className);
        EXPECT_EQ(entry ? std::optional<std::string>(entry->id) : std::nullopt, window.expectedId);
    }
}

TEST(DesktopEntries, anEntryNamedLikeTheClassIsFoundWhenNoEntryClaimsTheClass) {
    const auto index = DesktopEntryIndex::load();
    auto entry = index.forWindowClass("org.example.shell", std::nullopt);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->id, "org.example.Shell");
    EXPECT_EQ(entry->name, "Shell");
    EXPECT_EQ(entry->filePath, dataDirectories->entryPath("org.example.Shell"));
}

TEST(DesktopEntries, anExecutableFindsTheEntryWhoseProgramIsThatFile) {
    const auto index = DesktopEntryIndex::load();
    auto shell = index.forExecutable(canonical("/bin/sh"));
    ASSERT_TRUE(shell);
    EXPECT_EQ(shell->id, "org.example.Shell");
    auto sleeper = index.forExecutable(canonical("/bin/sleep"));
    ASSERT_TRUE(sleeper);
    EXPECT_EQ(sleeper->id, "org.example.Classy");
    EXPECT_FALSE(index.forExecutable("/usr/bin/nonexistent-program"));
}

TEST(DesktopEntries, aLaunchedFileIsReadOnlyWhenItIsAnAbsoluteDesktopFile) {
    const auto index = DesktopEntryIndex::load();
    auto installed = index.forLaunchedFile(dataDirectories->entryPath("calculator"));
    ASSERT_TRUE(installed);
    EXPECT_EQ(installed->id, "calculator");
    EXPECT_EQ(installed->name, "Calculator");

    testing::TemporaryDirectory elsewhere;
    std::ofstream(elsewhere / "org.example.Portable.desktop") << "[Desktop Entry]\nType=Application\nName=Portable\nExec=cat\n";
    std::ofstream(elsewhere / "portable.txt") << "[Desktop Entry]\nType=Application\nName=Portable\nExec=cat\n";
    auto portable = index.forLaunchedFile(elsewhere / "org.example.Portable.desktop");
    ASSERT_TRUE(portable);
    EXPECT_EQ(portable->id, "org.example.Portable");
    EXPECT_EQ(portable->filePath, elsewhere / "org.example.Portable.desktop");
    EXPECT_FALSE(index.forLaunchedFile(elsewhere / "portable.txt"));
    EXPECT_FALSE(index.forLaunchedFile("org.example.Portable.desktop"));
    EXPECT_FALSE(index.forLaunchedFile(elsewhere / "missing.desktop"));
}

}  // namespace
}  // namespace velmo
