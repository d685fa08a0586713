// Matching processes to desktop entries, on entries the test installs in
// data directories of its own.

#include "platform/linux/apps/desktop_entries.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <thread>

#include "platform/linux/apps/desktop_launcher.h"
#include "platform/linux/apps/entry_files.h"
#include "platform/linux/apps/installed_entries.h"

#include "temporary_directory.h"

namespace velmo {
namespace {

using linux_desktop::DesktopEntry;
using linux_desktop::DesktopEntryIndex;
using linux_desktop::ProcessCommand;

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
        install("org.example.Long", "Name=" + longName() + "\nExec=true\n");
        // Anyone can leave such files in their own folder: a FIFO blocks
        // whoever opens it for reading until a writer comes, and a huge file
        // would be read whole.
        ::mkfifo(entryPath("org.example.Fifo").c_str(), 0600);
        std::ofstream(entryPath("org.example.Huge")) << "[Desktop Entry]\nType=Application\nExec=true\nName=Huge\n# "
                                                     << std::string(linux_desktop::entryFileLimit, 'x') << "\n";
        std::filesystem::create_directories(applications() + "/vendor");
        install("vendor/tool", "Name=Vendor Tool\nExec=true\n");
        // What the listing leaves out; each would leave a mark if it ran.
        install("org.example.Quiet", "Name=Quiet\nNoDisplay=true\nExec=/bin/sh -c \"touch " + ranMarker() + "\"\n");
        install("org.example.Gone", "Name=Gone\nHidden=true\nExec=/bin/sh -c \"touch " + ranMarker() + "\"\n");
        install("vendor/deep", "Name=Deep\nExec=/bin/sh -c \"touch " + ranMarker() + "\"\n");
        install("org.example.QuietEcho", "Name=Quiet Echo\nNoDisplay=true\nExec=/bin/echo quiet\n");
        install("vendor/touch", "Name=Deep Touch\nExec=/usr/bin/touch " + ranMarker() + "\n");
        // Applications run by an interpreter: a script, a module, the interpreter's prompt.
        std::ofstream(directory.path() + "/notes.py") << "print('notes')\n";
        install("org.example.PyNotes", "Name=Py Notes\nExec=/usr/bin/python3 " + directory.path() + "/notes.py %F\n");
        install("org.example.PyServer", "Name=Py Server\nExec=/usr/bin/python3 -m http.server\n");
        install("org.example.PyPrompt", "Name=Py Prompt\nExec=/usr/bin/python3\nTerminal=true\n");
        install("org.example.LongClass", "Name=Long Class\nExec=true\nStartupWMClass=" + std::string(linux_desktop::entryTextLimit + 1, 'w') + "\n");
    }

    std::string ranMarker() const { return directory.path() + "/ran"; }

    // 2,000 two-byte characters.
    static std::string longName() {
        std::string name;
        // Two bytes per character means that a cut at an odd byte count would split one, which the
        // test of bounded names looks for.
        for (int character = 0; character < 2000; ++character) name += "\u00e9";
        return name;
    }

    std::string applications() const { return directory.path() + "/applications"; }
    // The id may contain a slash, as in vendor/tool; the folder must then exist before the file is
    // written.
    std::string entryPath(const std::string& id) const { return applications() + "/" + id + ".desktop"; }

    // GoogleTest owns the environment and keeps it until the run ends, so the folder outlives
    // every test that reads from it.
    testing::TemporaryDirectory directory;

private:
    // Writes the group header and type that each entry needs, then the given keys. The stream is a
    // temporary, so the file is flushed and closed when the statement ends.
    void install(const std::string& id, const std::string& keys) {
        std::ofstream(entryPath(id)) << "[Desktop Entry]\nType=Application\n" << keys;
    }
};

// Registered during static initialisation, before the tests are run. GoogleTest deletes the
// object, so this pointer is only for looking up paths and must not be deleted here. The entries
// exist only once SetUp has run.
TestDataDirectories* dataDirectories = static_cast<TestDataDirectories*>(::testing::AddGlobalTestEnvironment(new TestDataDirectories));

// Resolves symbolic links, since /bin/sh is often a link to another shell and a running process is
// known by the real file. Throws if the path does not exist.
std::string canonical(const std::string& path) { return std::filesystem::canonical(path).string(); }

struct WindowClassCase {
    const char* description;
    std::optional<std::string> instanceName;
    std::optional<std::string> className;
    std::optional<std::string> expectedId;
};

TEST(DesktopEntries, aWindowClassFindsTheEntryThatClaimsItBeforeAnEntryNamedLikeIt) {
    const auto index = DesktopEntryIndex::load();
    // StartupWMClass is tried first and exactly, then the id without regard to case. Calculator
    // therefore finds Classy, which claims it, while CALCULATOR matches no claim and falls through
    // to the id calculator. An instance name alone is enough for either step.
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
    // The lower-case class still finds the entry, and the id comes back in the spelling of its
    // file name.
    auto entry = index.forWindowClass("org.example.shell", std::nullopt);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->id, "org.example.Shell");
    EXPECT_EQ(entry->name, "Shell");
    EXPECT_EQ(entry->filePath, dataDirectories->entryPath("org.example.Shell"));
}

TEST(DesktopEntries, anExecutableFindsTheEntryWhoseProgramIsThatFile) {
    const auto index = DesktopEntryIndex::load();
    auto shell = index.forExecutable({canonical("/bin/sh"), {"-c", "true"}, std::nullopt});
    ASSERT_TRUE(shell);
    EXPECT_EQ(shell->id, "org.example.Shell");
    auto sleeper = index.forExecutable({canonical("/bin/sleep"), {"30"}, std::nullopt});
    ASSERT_TRUE(sleeper);
    EXPECT_EQ(sleeper->id, "org.example.Classy") << "the arguments of a program that is no interpreter do not matter";
    EXPECT_FALSE(index.forExecutable({"/usr/bin/nonexistent-program", {}, std::nullopt}));
}

struct InterpreterCase {
    const char* description;
    std::vector<std::string> arguments;
    std::optional<std::string> workingDirectory;
    std::optional<std::string> expectedId;
};

TEST(DesktopEntries, anInterpretersProcessIsTheEntryOnlyWhenItRunsTheEntrysScript) {
    const auto index = DesktopEntryIndex::load();
    const std::string python = canonical("/usr/bin/python3");
    const std::string home = dataDirectories->directory.path();
    const std::vector<InterpreterCase> cases{
        {"the entry's script", {home + "/notes.py"}, std::nullopt, "org.example.PyNotes"},
        {"the entry's script with files", {home + "/notes.py", "a.txt", "b.txt"}, std::nullopt, "org.example.PyNotes"},
        {"the entry's script named from its folder", {"notes.py"}, home, "org.example.PyNotes"},
        {"the entry's script named through another path", {home + "/./applications/../notes.py"}, std::nullopt, "org.example.PyNotes"},
        {"another script", {home + "/other.py"}, std::nullopt, std::nullopt},
        {"a script named like the entry's elsewhere", {"notes.py"}, "/tmp", std::nullopt},
        {"the entry's module", {"-m", "http.server", "8000"}, std::nullopt, "org.example.PyServer"},
        {"another module", {"-m", "json.tool"}, std::nullopt, std::nullopt},
        {"the interpreter's prompt", {}, std::nullopt, "org.example.PyPrompt"},
        {"a command given to the interpreter", {"-c", "print(1)"}, std::nullopt, std::nullopt},
    };
    for (const auto& process : cases) {
        SCOPED_TRACE(process.description);
        auto entry = index.forExecutable({python, process.arguments, process.workingDirectory});
        EXPECT_EQ(entry ? std::optional<std::string>(entry->id) : std::nullopt, process.expectedId);
    }
    EXPECT_FALSE(index.forExecutable({canonical("/bin/sh"), {"/tmp/other.sh"}, std::nullopt})) << "a shell running a script is no -c entry";
}

TEST(DesktopEntries, aLaunchedFileIsReadOnlyWhenItIsAnAbsoluteDesktopFile) {
    const auto index = DesktopEntryIndex::load();
    auto installed = index.forLaunchedFile(dataDirectories->entryPath("calculator"));
    ASSERT_TRUE(installed);
    EXPECT_EQ(installed->id, "calculator");
    EXPECT_EQ(installed->name, "Calculator");

    // This folder is not a data directory, so the index knows nothing of its entries and the file
    // itself has to be read.
    testing::TemporaryDirectory elsewhere;
    std::ofstream(elsewhere / "org.example.Portable.desktop") << "[Desktop Entry]\nType=Application\nName=Portable\nExec=cat\n";
    // The contents equal those of the desktop file above, which leaves the extension as the only
    // reason to refuse it.
    std::ofstream(elsewhere / "portable.txt") << "[Desktop Entry]\nType=Application\nName=Portable\nExec=cat\n";
    auto portable = index.forLaunchedFile(elsewhere / "org.example.Portable.desktop");
    ASSERT_TRUE(portable);
    EXPECT_EQ(portable->id, "org.example.Portable");
    EXPECT_EQ(portable->filePath, elsewhere / "org.example.Portable.desktop");
    EXPECT_FALSE(index.forLaunchedFile(elsewhere / "portable.txt"));
    // A relative path is refused even though it ends in .desktop, since what it names would depend
    // on the working directory.
    EXPECT_FALSE(index.forLaunchedFile("org.example.Portable.desktop"));
    EXPECT_FALSE(index.forLaunchedFile(elsewhere / "missing.desktop"));
}

// Fails the whole run rather than hanging it: a read that blocks never returns.
template <class Work>
auto finishing(Work work) {
    std::packaged_task<decltype(work())()> task(std::move(work));
    // The future has to be taken before the task is moved into the thread.
    auto result = task.get_future();
    // Detached because a blocked read could not be joined: waiting for the thread would hang just
    // as the read does.
    std::thread(std::move(task)).detach();
    if (result.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        ADD_FAILURE() << "the read blocked";
        // Ends the process at once, without destructors or exit handlers, while the stuck thread
        // may still be using the test's data. Because of this, work that captures locals by
        // reference stays valid: the function returns only after the work has finished.
        std::_Exit(1);
    }
    return result.get();
}

TEST(DesktopEntries, aFifoOrAHugeFileNamedLikeAnEntryIsSkippedWithoutBlockingWhereverEntriesAreRead) {
    auto index = finishing([] { return DesktopEntryIndex::load(); });
    // Guards against a false pass: an index that came back empty would also lack the FIFO and the
    // huge file.
    EXPECT_TRUE(index.forWindowClass("org.example.shell", std::nullopt)) << "the entries beside them are read";
    EXPECT_FALSE(index.fileForId("org.example.Fifo"));
    EXPECT_FALSE(index.fileForId("org.example.Huge"));

    auto listed = finishing([] { return linux_desktop::installedEntriesIn(dataDirectories->applications()); });
    std::vector<std::string> names;
    for (const auto& entry : listed) names.push_back(entry.displayName);
    // Finding Calculator shows that the listing went on past the bad files, so the absence of Huge
    // means that it was skipped.
    EXPECT_NE(std::find(names.begin(), names.end(), "Calculator"), names.end());
    EXPECT_EQ(std::find(names.begin(), names.end(), "Huge"), names.end());

    EXPECT_FALSE(finishing([&] { return index.forLaunchedFile(dataDirectories->entryPath("org.example.Fifo")); }));
    // Launching reads the entry too, so it has to fail with an error instead of waiting for a
    // writer on the FIFO.
    auto launched = finishing([] { return linux_desktop::launchPath(dataDirectories->entryPath("org.example.Fifo")); });
    EXPECT_FALSE(launched.pid);
    EXPECT_TRUE(launched.errorDescription);
}

TEST(DesktopEntries, namesAreCutToABoundedLengthAtACharacter) {
    for (const auto& entry : linux_desktop::installedEntriesIn(dataDirectories->applications())) {
        if (entry.bundleIdentifier != "org.example.Long") continue;
        EXPECT_LE(entry.displayName.size(), linux_desktop::entryTextLimit);
        // The name has only two-byte characters, so the cut may fall one byte short of the limit:
        // a limit of 101 bytes, for example, would hold 50 characters, or 100 bytes. Anything
        // shorter would mean that more was cut than needed.
        EXPECT_GE(entry.displayName.size(), linux_desktop::entryTextLimit - 1);
        EXPECT_TRUE(g_utf8_validate(entry.displayName.data(), static_cast<gssize>(entry.displayName.size()), nullptr)) << "cut inside a character";
        // Checks that the cut only dropped the end and added nothing, such as an ellipsis.
        EXPECT_TRUE(TestDataDirectories::longName().starts_with(entry.displayName));
        return;
    }
    // Reached only when the loop met no such entry; without it the test would pass having checked
    // nothing.
    ADD_FAILURE() << "the entry with the long name was not listed";
}

TEST(DesktopEntries, entriesInSubfoldersHaveTheIdsGioGivesThem) {
    auto file = DesktopEntryIndex::load().fileForId("vendor-tool");
    ASSERT_TRUE(file);
    EXPECT_EQ(*file, dataDirectories->applications() + "/vendor/tool.desktop");
}

TEST(DesktopEntries, aWindowClassTooLongToKeepClaimsNoWindow) {
    const auto index = DesktopEntryIndex::load();
    auto entry = index.forWindowClass(std::nullopt, std::string(linux_desktop::entryTextLimit + 1, 'w'));
    EXPECT_FALSE(entry) << entry->id;
}

TEST(DesktopEntries, aFolderIsWalkedOnlyUpToItsLimitOfNames) {
    testing::TemporaryDirectory folder;
    for (std::size_t count = 0; count < linux_desktop::entryFolderNameLimit + 10; ++count) {
        std::ofstream(folder / ("app" + std::to_string(count) + ".desktop")) << "[Desktop Entry]\nType=Application\nName=App\nExec=true\n";
    }
    EXPECT_EQ(linux_desktop::entryFilesUnder(folder.path()).size(), linux_desktop::entryFolderNameLimit);
    EXPECT_EQ(linux_desktop::installedEntriesIn(folder.path()).size(), linux_desktop::entryFolderNameLimit);
}

std::optional<std::string> nameOf(const DesktopEntryIndex& index, const std::string& id) {
    auto entry = index.forWindowClass(std::nullopt, id);
    if (!entry || entry->id != id) return std::nullopt;
    return entry->name;
}

struct FolderChange {
    const char* description;
    std::function<void()> change;
    std::string id;
    std::optional<std::string> expectedName;  // absent: no such entry
};

TEST(InstalledEntries, areReadAgainOnlyWhenAFolderChangedAndThenSeeEveryChange) {
    const std::string top = dataDirectories->applications();
    // XDG_DATA_HOME's folder does not exist until a change below makes it.
    const std::string own = dataDirectories->directory.path() + "/home/applications";
    auto write = [](const std::string& path, const std::string& name) {
        std::ofstream(path) << "[Desktop Entry]\nType=Application\nName=" << name << "\nExec=true\n";
    };
    const std::vector<FolderChange> changes{
        {"an entry added", [&] { write(top + "/org.example.Added.desktop", "Added"); }, "org.example.Added", "Added"},
        {"an entry written again in place", [&] { write(top + "/org.example.Added.desktop", "Renamed"); }, "org.example.Added", "Renamed"},
        {"an entry made unreadable", [&] { std::filesystem::permissions(top + "/org.example.Added.desktop", std::filesystem::perms::none); },
         "org.example.Added", ::geteuid() == 0 ? std::optional<std::string>("Renamed") : std::nullopt},
        {"an entry removed", [&] { std::filesystem::remove(top + "/org.example.Added.desktop"); }, "org.example.Added", std::nullopt},
        {"an entry in a new subfolder",
         [&] {
             std::filesystem::create_directories(top + "/added");
             write(top + "/added/tool.desktop", "Added Tool");
         },
         "added-tool", "Added Tool"},
        {"an entry renamed in that subfolder", [&] { std::filesystem::rename(top + "/added/tool.desktop", top + "/added/gadget.desktop"); },
         "added-gadget", "Added Tool"},
        {"the subfolder removed", [&] { std::filesystem::remove_all(top + "/added"); }, "added-gadget", std::nullopt},
        {"the user's folder created with an entry",
         [&] {
             std::filesystem::create_directories(own);
             write(own + "/org.example.Own.desktop", "Own");
         },
         "org.example.Own", "Own"},
        {"the user's entry hiding a system entry of the same id", [&] { write(own + "/calculator.desktop", "My Calculator"); }, "calculator",
         "My Calculator"},
        {"the user's folder removed", [&] { std::filesystem::remove_all(own); }, "org.example.Own", std::nullopt},
    };
    auto before = linux_desktop::installedEntries();
    EXPECT_EQ(linux_desktop::installedEntries(), before) << "nothing changed, yet the entries were read again";
    for (const auto& step : changes) {
        SCOPED_TRACE(step.description);
        step.change();
        auto after = linux_desktop::installedEntries();
        EXPECT_NE(after, before) << "the change was not seen";
        EXPECT_EQ(nameOf(*after, step.id), step.expectedName);
        EXPECT_EQ(nameOf(*after, step.id), nameOf(DesktopEntryIndex::load(), step.id)) << "a fresh reading answers otherwise";
        EXPECT_EQ(linux_desktop::installedEntries(), after) << "read again without a change";
        before = after;
    }
    EXPECT_EQ(nameOf(*linux_desktop::installedEntries(), "calculator"), "Calculator");
}

TEST(DesktopEntries, aFolderNamedAgainOrThroughALinkIsReadOnce) {
    testing::TemporaryDirectory root;
    std::filesystem::create_directories(root / "a/applications");
    std::filesystem::create_directories(root / "b/applications");
    std::filesystem::create_directory_symlink(root / "a", root / "link");
    std::string a = root / "a/applications", b = root / "b/applications";
    // Seven names for two folders: a repeat, a trailing slash, a link and a path through the
    // parent all resolve to a or b. The result keeps the first spelling of each, in the order of
    // first mention.
    std::vector<std::string> named{a, b, a, a + "/", root / "link/applications", root / "b/../a/applications", b};
    EXPECT_EQ(linux_desktop::distinctFolders(named), (std::vector<std::string>{a, b}));
}

TEST(DesktopEntries, onlyPathsAtTheTopOfAnApplicationFolderCountAsInstalled) {
    testing::TemporaryDirectory root;
    std::filesystem::create_directories(root / "applications/nested");
    std::filesystem::create_directories(root / "elsewhere");
    std::filesystem::create_directory_symlink(root / "elsewhere", root / "applications/escape");
    const std::vector<std::string> folders{root / "applications"};
    struct Case {
        std::string path;
        bool inside;
    };
    const std::vector<Case> cases{
        {root / "applications/app.desktop", true},
        {root / "applications/nested/app.desktop", false},
        {root / "applications/./app.desktop", true},
        {root / "applications/nested/../app.desktop", true},
        {root / "applications/missing.desktop", true},
        {root / "applications/../elsewhere/app.desktop", false},
        {root / "applications/escape/app.desktop", false},
        {root / "applications2/app.desktop", false},
        {root / "applications", false},
        {"/tmp/app.desktop", false},
        {"applications/app.desktop", false},
    };
    for (const auto& path : cases) {
        EXPECT_EQ(linux_desktop::isAtTopOfAnyFolder(path.path, folders), path.inside) << path.path;
    }
}

TEST(DesktopEntries, onlyInstalledEntriesAndTheProgramsTheyRunAreLaunched) {
    testing::TemporaryDirectory elsewhere;
    std::ofstream(elsewhere / "run.desktop") << "[Desktop Entry]\nType=Application\nName=Run\nExec=/bin/sh -c \"touch " << (elsewhere / "ran") << "\"\n";
    std::ofstream(elsewhere / "run.sh") << "#!/bin/sh\ntouch " << (elsewhere / "ran") << "\n";
    std::filesystem::permissions(elsewhere / "run.sh", std::filesystem::perms::owner_all);
    using linux_desktop::launchPath;
    struct Case {
        std::string path;
        LaunchRefusal refusal;
    };
    const std::vector<Case> cases{
        {elsewhere / "run.desktop", LaunchRefusal::notInstalled},
        {elsewhere / "run.sh", LaunchRefusal::notInstalled},
        {"/bin/false", LaunchRefusal::notInstalled},
        // What the listing leaves out, and the programs only those run.
        {dataDirectories->entryPath("org.example.Quiet"), LaunchRefusal::notInstalled},
        {dataDirectories->entryPath("org.example.Gone"), LaunchRefusal::notInstalled},
        {dataDirectories->applications() + "/vendor/deep.desktop", LaunchRefusal::notInstalled},
        {"/bin/echo", LaunchRefusal::notInstalled},
        {"/usr/bin/touch", LaunchRefusal::notInstalled},
        // An interpreter is the program of the scripts its entries run, not an application of its own.
        {"/usr/bin/python3", LaunchRefusal::notInstalled},
        {dataDirectories->entryPath("calculator") + std::string(1, '\0') + "x", LaunchRefusal::malformedPath},
        {elsewhere / "run.sh" + std::string(1, '\0'), LaunchRefusal::malformedPath},
        {"", LaunchRefusal::malformedPath},
    };
    for (const auto& launch : cases) {
        auto outcome = launchPath(launch.path);
        EXPECT_EQ(outcome.refusal, launch.refusal) << launch.path;
        EXPECT_FALSE(outcome.pid) << launch.path;
    }
    ::usleep(200 * 1000);
    EXPECT_FALSE(std::filesystem::exists(elsewhere / "ran")) << "nothing ran";
    EXPECT_FALSE(std::filesystem::exists(dataDirectories->ranMarker())) << "no entry the listing leaves out ran";
}

}  // namespace
}  // namespace velmo
