// The Linux workspace on the headless desktop, against real GTK applications.

#include "platform/linux/apps/workspace.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "child_program.h"
#include "temporary_directory.h"

namespace velmo {
namespace {

using linux_desktop::AtspiBus;
using linux_desktop::LinuxWorkspace;
using testing::ChildProgram;
using testing::eventually;

// Returns a copy, so the result stays valid when the list was a temporary, as it is in the polling
// lambdas below.
std::optional<RunningApplication> find(const std::vector<RunningApplication>& applications, pid_t pid) {
    auto found = std::find_if(applications.begin(), applications.end(), [&](const RunningApplication& application) { return application.processIdentifier == pid; });
    if (found == applications.end()) return std::nullopt;
    return *found;
}

class LinuxWorkspaceTest : public ::testing::Test {
protected:
    // A fatal failure here makes GoogleTest skip the test body, so nothing is started without a
    // display.
    void SetUp() override { ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run inside scripts/desktop-session"; }

    // Waits until the process shows up among the running applications.
    std::optional<RunningApplication> listed(pid_t pid) {
        return eventually([&] { return find(workspace.runningApplications(), pid); },
                          [](const std::optional<RunningApplication>& application) { return application.has_value(); });
    }

    // The callers compare the result with the expected process themselves, so a timeout shows up
    // as a failed comparison.
    std::optional<pid_t> frontmostEventually(pid_t expected, std::chrono::seconds limit = std::chrono::seconds(30)) {
        return eventually([&] { return workspace.frontmostApplicationPid(); }, [&](const std::optional<pid_t>& pid) { return pid == expected; }, limit);
    }

    // NOTE: A program that has just started presents its window once more
    // when it has finished loading, and the window manager lets it take the
    // focus back from what was activated in between, so a lost activation
    // is asked for again.
    std::optional<pid_t> activateUntilFrontmost(pid_t pid) {
        std::optional<pid_t> frontmost;
        // The value starts empty, so the first activation is made even if the process is in front
        // already. Three attempts of five seconds bound the wait to about 15 seconds.
        for (int attempt = 0; attempt < 3 && frontmost != pid; ++attempt) {
            // A refused activation is not retried and gives an empty result, which sets it apart
            // from one that was accepted but lost the focus.
            if (!workspace.activate(pid)) return std::nullopt;
            frontmost = frontmostEventually(pid, std::chrono::seconds(5));
        }
        return frontmost;
    }

    // GoogleTest builds a new fixture for each test, so each one starts with its own workspace and
    // bus object.
    LinuxWorkspace workspace{std::make_shared<AtspiBus>()};
};

TEST_F(LinuxWorkspaceTest, listsARunningGtkApplicationNamedFromItsDesktopEntry) {
    // Standalone mode keeps gedit from handing the window to an instance that is already running,
    // so the process started here is the one that owns the window.
    ChildProgram gedit({"gedit", "--standalone", "--new-window"});
    auto application = listed(gedit.pid());
    ASSERT_TRUE(application) << "gedit never appeared";
    EXPECT_EQ(application->localizedName, "gedit");
    // The identifier is the entry's file name without its extension, while the path below names
    // the entry file and not the program.
    EXPECT_EQ(application->bundleIdentifier, "org.gnome.gedit");
    EXPECT_EQ(application->bundlePath, "/usr/share/applications/org.gnome.gedit.desktop");
    EXPECT_EQ(application->executablePath, "/usr/bin/gedit");
}

// Which process the launcher's variables name, seen from gedit.
enum class LaunchedAs { itself, itsParent, itsGrandparent };

struct LaunchCase {
    const char* description;
    LaunchedAs launchedAs;
    const char* expectedName;
    const char* expectedBundleIdentifier;
};

TEST_F(LinuxWorkspaceTest, theEntryALauncherRecordedNamesOnlyTheProcessItLaunched) {
    testing::TemporaryDirectory directory;
    const std::string entryPath = directory / "org.example.Notebook.desktop";
    // The entry lies outside the data directories and runs the same program as the installed one,
    // so the name Notebook can come only from the launcher's variables.
    std::ofstream(entryPath) << "[Desktop Entry]\nType=Application\nName=Notebook\nExec=gedit\n";
    // gedit runs as a child of this test, which runs as a child of its parent.
    const pid_t grandparent = ::getppid();
    // The record holds for the launched process and for its direct child, since a launcher may be
    // a script that starts the real program. Further down it is only inherited environment, and
    // gedit falls back to its installed entry.
    const std::vector<LaunchCase> cases{
        {"launched from the entry", LaunchedAs::itself, "Notebook", "org.example.Notebook"},
        {"the child a launcher from the entry handed over to", LaunchedAs::itsParent, "Notebook", "org.example.Notebook"},
        {"a further descendant of a process launched from the entry", LaunchedAs::itsGrandparent, "gedit", "org.gnome.gedit"},
    };
    for (const auto& launch : cases) {
        SCOPED_TRACE(launch.description);
        ChildProgram gedit({"gedit", "--standalone", "--new-window"}, [&] {
            // Evaluated in the child. If the test is process 200, its parent 100 and gedit 300,
            // the three cases record 300, 200 and 100. The grandparent is read beforehand because
            // the child can ask only for its own parent.
            pid_t launched = launch.launchedAs == LaunchedAs::itself ? ::getpid() : launch.launchedAs == LaunchedAs::itsParent ? ::getppid() : grandparent;
            ::setenv("GIO_LAUNCHED_DESKTOP_FILE", entryPath.c_str(), 1);
            ::setenv("GIO_LAUNCHED_DESKTOP_FILE_PID", std::to_string(launched).c_str(), 1);
        });
        auto application = listed(gedit.pid());
        ASSERT_TRUE(application) << "gedit never appeared";
        EXPECT_EQ(application->localizedName, launch.expectedName);
        EXPECT_EQ(application->bundleIdentifier, launch.expectedBundleIdentifier);
        if (launch.launchedAs != LaunchedAs::itsGrandparent) {
            EXPECT_EQ(application->bundlePath, entryPath);
        }
    }
}

TEST_F(LinuxWorkspaceTest, activationBringsEachApplicationToTheFront) {
    ChildProgram first({"gedit", "--standalone", "--new-window"});
    // The second program starts only after the first is in front, so the order of the windows is
    // known before anything is activated.
    ASSERT_EQ(frontmostEventually(first.pid()), first.pid());
    ChildProgram second({"gedit", "--standalone", "--new-window"});
    ASSERT_EQ(frontmostEventually(second.pid()), second.pid());
    // The second program is in front when the loop begins, so each of the three activations has to
    // change the front application.
    for (pid_t pid : {first.pid(), second.pid(), first.pid()}) EXPECT_EQ(activateUntilFrontmost(pid), pid);
}

TEST_F(LinuxWorkspaceTest, aProcessWithoutWindowsCannotBeActivated) {
    // This fixture opens no window of its own, so the test process is a running process with
    // nothing to raise or restore.
    EXPECT_FALSE(workspace.activate(::getpid()));
    EXPECT_FALSE(workspace.unhide(::getpid()));
}

// GTK in this test process stands for the service's own windows.
class OwnWindowTest : public LinuxWorkspaceTest {
protected:
    void SetUp() override {
        LinuxWorkspaceTest::SetUp();
        // Unlike gtk_init, this reports a missing display instead of ending the process, so the
        // failure stays within the test.
        ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    }

    GtkWidget* showWindow(const char* title) {
        GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_title(GTK_WINDOW(window), title);
        gtk_widget_show_all(window);
        // Kept for TearDown, since GTK holds top-level windows until they are destroyed
        // explicitly.
        windows.push_back(window);
        return window;
    }

    // The test runs the toolkit's main loop itself while it waits.
    std::optional<RunningApplication> listedWhilePumping(pid_t pid) {
        return eventually(
            [&] {
                while (gtk_events_pending()) gtk_main_iteration();
                // The events are handled before each look, since this process's windows and its
                // accessibility answers depend on the same main loop.
                return find(workspace.runningApplications(), pid);
            },
            [](const std::optional<RunningApplication>& application) { return application.has_value(); });
    }

    void TearDown() override {
        // The tests share one process, so a window left open would count as this process's window
        // in the next test. The loop after it lets GTK finish the removal.
        for (GtkWidget* window : windows) gtk_widget_destroy(window);
        while (gtk_events_pending()) gtk_main_iteration();
    }

    std::vector<GtkWidget*> windows;
};

TEST_F(OwnWindowTest, theOwnProcessIsListedOnceWithTheRecordItBuildsItself) {
    // Two windows with the same process must be merged into one record, which the count below
    // checks.
    showWindow("first");
    showWindow("second");
    ASSERT_TRUE(listedWhilePumping(::getpid()));
    auto applications = workspace.runningApplications();
    auto own = std::count_if(applications.begin(), applications.end(), [](const RunningApplication& application) { return application.processIdentifier == ::getpid(); });
    EXPECT_EQ(own, 1);
    RunningApplication current = linux_desktop::currentApplication();
    EXPECT_EQ(current.processIdentifier, ::getpid());
    EXPECT_EQ(find(applications, ::getpid())->localizedName, current.localizedName);
    // The expected ending is the name of this test program, so renaming the program means changing
    // it here too.
    EXPECT_TRUE(current.executablePath && current.executablePath->ends_with("/platform_workspace_tests")) << current.executablePath.value_or("(none)");
}

TEST_F(OwnWindowTest, aProcessOnTheAccessibilityBusIsListedWithoutAWindow) {
    // No window is shown in this test, so the accessibility bus is the only way for the process to
    // be found, and the toolkit registers there only through its bridge.
    ASSERT_NE(std::getenv("GTK_MODULES"), nullptr) << "the toolkit publishes accessibility only with its bridge module";
    auto application = listedWhilePumping(::getpid());
    ASSERT_TRUE(application);
    EXPECT_EQ(application->executablePath, linux_desktop::currentApplication().executablePath);
}

TEST_F(OwnWindowTest, activationBringsBackTheWindowThatWasLastInFront) {
    showWindow("older");
    GtkWidget* newer = showWindow("newer");
    ASSERT_TRUE(listedWhilePumping(::getpid()));
    ChildProgram gedit({"gedit", "--standalone", "--new-window"});
    auto frontmost = [&] {
        while (gtk_events_pending()) gtk_main_iteration();
        return workspace.frontmostApplicationPid();
    };
    // Waits until gedit has taken the front. Otherwise the newer window might still be active from
    // before, and the last check would pass without the activation having done anything.
    ASSERT_EQ(eventually(frontmost, [&](const std::optional<pid_t>& pid) { return pid == gedit.pid(); }), gedit.pid());

    ASSERT_TRUE(workspace.activate(::getpid()));
    auto active = [&] {
        while (gtk_events_pending()) gtk_main_iteration();
        // Asks GTK about the newer window itself, since the process number alone could not tell
        // which of the two came forward.
        return gtk_window_is_active(GTK_WINDOW(newer));
    };
    EXPECT_TRUE(eventually(active, [](bool isActive) { return isActive; }));
}

TEST_F(OwnWindowTest, unhidingRestoresAMinimisedWindow) {
    GtkWidget* window = showWindow("minimised");
    ASSERT_TRUE(listedWhilePumping(::getpid()));
    auto state = [&] {
        while (gtk_events_pending()) gtk_main_iteration();
        return gdk_window_get_state(gtk_widget_get_window(window));
    };
    gtk_window_iconify(GTK_WINDOW(window));
    // Confirms that the window is minimised first, as the window manager does this some time after
    // the request. If it were skipped, the last check could pass on a window that had not been
    // hidden yet.
    ASSERT_TRUE(eventually(state, [](GdkWindowState current) { return (current & GDK_WINDOW_STATE_ICONIFIED) != 0; }) & GDK_WINDOW_STATE_ICONIFIED);
    EXPECT_TRUE(workspace.unhide(::getpid()));
    // The mask picks the one bit of interest, so other state flags, such as focus, do not affect
    // the result.
    EXPECT_FALSE(eventually(state, [](GdkWindowState current) { return (current & GDK_WINDOW_STATE_ICONIFIED) == 0; }) & GDK_WINDOW_STATE_ICONIFIED);
}

}  // namespace
}  // namespace velmo
