// Finding, launching, fronting applications and recovering their windows,
// and the inventory, on the fake desktop.

#include <gtest/gtest.h>
#include <unistd.h>

#include "actions/app_activation.h"
#include "actions/app_inventory.h"
#include "fake/fake_desktop.h"
#include "foreground_executor_fixture.h"
#include "input/foreground_input_coordinator.h"
#include "observation/observation_fixture.h"

namespace velmo {
namespace {

using Case = VelmoComputerUseError::Case;

// Puts an editor with a desktop entry path on the fake desktop and keeps the foreground lock in a
// temporary directory, so that a test never contends for the real one.
class AppActivationTest : public testing::ObservationTest {
protected:
    // Several tests call this again halfway through to begin a second scenario. What they assert
    // afterwards, such as a list with a single activation, counts from that call and not from the
    // start of the test.
    void SetUp() override {
        ObservationTest::SetUp();
        ForegroundInputCoordinator::redirectLockPathForTests(lockPath());
        editor.bundlePath = "/apps/org.example.editor.desktop";
        // Removing the pid first leaves one editor entry, the one that carries the bundle path set
        // above.
        desktop.workspace->removeApplication(editorPid);
        desktop.workspace->addApplication(editor);
    }
    // Clearing the redirection keeps a later test from using a lock path in this test's temporary
    // directory.
    void TearDown() override { ForegroundInputCoordinator::redirectLockPathForTests(std::nullopt); }

    std::string lockPath() const { return directory / "foreground-input.lock"; }

    // Arguments left out stay unset rather than empty, which matters because an empty path is a
    // case of its own below. The payload's fourth field is never set here.
    static AppTargetPayload named(std::optional<std::string> appName, std::optional<std::string> bundleId = std::nullopt,
                                  std::optional<std::string> path = std::nullopt) {
        return {std::move(appName), std::move(bundleId), std::move(path), std::nullopt};
    }

    // A launcher that starts the entry as pid 5000, appearing in the workspace at once.
    void launchesAsPid(pid_t pid, bool withPid = true) {
        // With a pid, the process has no bundle identifier and calls itself python3, so a proper
        // name can only come from the returned entry. Without one, the process carries the entry's
        // identifier, which is then the link between the launch and the running process.
        desktop.workspace->setLauncher([this, pid, withPid](const std::string& path) {
            RunningApplication started{pid, std::string("python3"), std::nullopt, std::nullopt, std::string("/usr/bin/python3.11"), false};
            if (!withPid) started.bundleIdentifier = "org.example.viewer";
            desktop.workspace->addApplication(started);
            InstalledApplication entry{path, "Viewer", std::string("org.example.viewer")};
            return LaunchOutcome{withPid ? std::optional<pid_t>(pid) : std::nullopt, std::nullopt, entry};
        });
    }

    testing::TemporaryDirectory directory;
};

// The three ways to name an application are tried in order, and each falls through to the next
// when it is empty or finds nothing.
TEST_F(AppActivationTest, whatToLaunchIsThePathThenTheBundleIdThenAnEntryNamedLikeTheApplication) {
    // The viewer is installed in two folders under the same name and identifier, so the answer
    // shows which folder was searched first.
    desktop.workspace->addInstalled("/home/apps", {"/home/apps/org.example.viewer.desktop", "Viewer", std::string("org.example.viewer")});
    desktop.workspace->addInstalled("/usr/apps", {"/usr/apps/paint.desktop", "Paint Studio", std::string("paint")});
    desktop.workspace->addInstalled("/usr/apps", {"/usr/apps/org.example.viewer.desktop", "Viewer", std::string("org.example.viewer")});
    struct PathCase {
        AppTargetPayload payload;
        std::optional<std::string> path;
    };
    // The first case gives all three and the path wins, though nothing is installed there. In the
    // second the empty path counts as absent and the identifier paint decides over the name
    // Viewer. In the third the unknown identifier falls back to the name.
    const std::vector<PathCase> cases{
        {named("Viewer", "paint", "/opt/given"), "/opt/given"},
        {named("Viewer", "paint", ""), "/usr/apps/paint.desktop"},
        {named("Viewer", "org.example.missing"), "/home/apps/org.example.viewer.desktop"},  // first folder first
        {named("viewer"), "/home/apps/org.example.viewer.desktop"},                          // by Name, ignoring case
        {named("PAINT"), "/usr/apps/paint.desktop"},                                         // by file stem
        {named("paint studio"), "/usr/apps/paint.desktop"},
        {named("Pain"), std::nullopt},  // no prefix matching
        {named(std::nullopt), std::nullopt},
    };
    for (const auto& testCase : cases) {
        // The expectation sits inside the lambda, so it is skipped when the lookup throws. If a
        // case that should fail returned a path instead, both this comparison with an empty string
        // and the check on the next line would report it.
        auto error = testing::errorOf([&] { EXPECT_EQ(AppActivation::resolveApplicationPath(testCase.payload), testCase.path.value_or("")); });
        EXPECT_EQ(error.has_value(), !testCase.path.has_value()) << testCase.payload.appName.value_or("-");
        if (error) {
            EXPECT_EQ(error->humanMessage(), "app_not_found");
        }
    }
}

// The lower-case name finds the running Editor, so it is brought forward and no launcher is
// involved.
TEST_F(AppActivationTest, aRunningApplicationIsActivatedWithoutLaunching) {
    AXElement window = accessibility().addWindow(editorPid, {{"AXRole", std::string("AXWindow")}, {"AXTitle", std::string("Doc")}});
    AppActionResult result = AppActivation::activateApp(named("editor"));
    EXPECT_EQ(result.strategy, "activate_or_launch");
    EXPECT_EQ(result.status, "completed");
    EXPECT_TRUE(desktop.workspace->launchedPaths().empty());
    EXPECT_EQ(desktop.workspace->activations(), std::vector<pid_t>{editorPid});
    ASSERT_TRUE(result.window);
    EXPECT_EQ(result.window->title, "Doc");
    EXPECT_TRUE(result.verified);
    EXPECT_EQ(result.targetSummary, "Editor / Doc");
    // The reported path is that of the desktop entry, which the fixture set, and not that of an
    // executable.
    EXPECT_EQ(result.app->path, "/apps/org.example.editor.desktop");
    (void)window;
}

// The process is known to the workspace only as python3 at /usr/bin/python3.11. The name,
// identifier and path in the answer must therefore all come from the entry that was launched,
// while the pid comes from the process.
TEST_F(AppActivationTest, aLaunchedEntryIsNamedAfterItsEntryEvenWhenAnInterpreterRunsIt) {
    desktop.workspace->addInstalled("/usr/apps", {"/usr/apps/org.example.viewer.desktop", "Viewer", std::string("org.example.viewer")});
    launchesAsPid(5000);
    AppActionResult result = AppActivation::activateApp(named(std::nullopt, "org.example.viewer"));
    EXPECT_EQ(desktop.workspace->launchedPaths(), std::vector<std::string>{"/usr/apps/org.example.viewer.desktop"});
    EXPECT_EQ(result.app->appName, "Viewer");
    EXPECT_EQ(result.app->bundleId, "org.example.viewer");
    EXPECT_EQ(result.app->pid, 5000);
    EXPECT_EQ(result.app->path, "/usr/apps/org.example.viewer.desktop");
    EXPECT_FALSE(result.verified);  // no window yet
    EXPECT_EQ(result.blockerCode, "window_missing");
    // Without a window the summary is the application's name alone, where the activation test
    // above gets "Editor / Doc".
    EXPECT_EQ(result.targetSummary, "Viewer");
}

// Covers three outcomes of a launch that returns no pid: the process is found by its identifier,
// it never appears, or the launcher itself reports an error.
TEST_F(AppActivationTest, aLaunchWithoutAPidWaitsFiveSecondsForAProcessOfTheEntry) {
    desktop.workspace->addInstalled("/usr/apps", {"/usr/apps/org.example.viewer.desktop", "Viewer", std::string("org.example.viewer")});
    launchesAsPid(5001, false);
    EXPECT_EQ(AppActivation::ensureRunningApp(named("Viewer")).processIdentifier, 5001);

    // A fresh desktop is needed because process 5001 from the first part would otherwise be found
    // at once, and the wait would never be exercised.
    SetUp();
    desktop.workspace->addInstalled("/usr/apps", {"/usr/apps/org.example.viewer.desktop", "Viewer", std::string("org.example.viewer")});
    // This launcher reports no error and names its entry but adds no process, so the wait has to
    // run out.
    desktop.workspace->setLauncher([](const std::string& path) {
        return LaunchOutcome{std::nullopt, std::nullopt, InstalledApplication{path, "Viewer", std::string("org.example.viewer")}};
    });
    double before = desktop.clock->monotonicNow();
    auto error = testing::errorOf([&] { AppActivation::activateApp(named("Viewer")); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->errorCase(), Case::osEventFailed);
    EXPECT_EQ(error->humanMessage(), "Failed to launch app.");
    // Time is read from the fake desktop's clock, and between 4.89 and 5.11 seconds must have
    // passed on it.
    EXPECT_NEAR(desktop.clock->monotonicNow() - before, 5.0, 0.11);
    // The failed activation must give up the lease on its way out, or the next foreground action
    // would find it busy.
    EXPECT_TRUE(ForegroundInputCoordinator::acquire(lockPath(), 1.0).held()) << "the lease is free again";

    desktop.workspace->setLauncher([](const std::string&) {
        return LaunchOutcome{std::nullopt, std::string("Failed to execute child process “/nope” (No such file or directory)"), std::nullopt};
    });
    // When the launcher gives its own error text, that text reaches the caller word for word in
    // place of the general "Failed to launch app."
    error = testing::errorOf([&] { AppActivation::activateApp(named(std::nullopt, std::nullopt, "/nope")); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->humanMessage(), "Failed to execute child process “/nope” (No such file or directory)");
}

// There are two lines of defence here: the launcher may refuse a path, and a name holding a NUL is
// turned away before any launcher is asked.
TEST_F(AppActivationTest, aRefusedPathOrANameWithANulIsAnInvalidArgumentAndNothingIsLaunched) {
    struct RefusalCase {
        AppTargetPayload payload;
        LaunchRefusal refusal;
        std::string_view message;
    };
    // A malformed path shares its message with the NUL cases further down, while a path that is
    // not installed has a message of its own.
    const std::vector<RefusalCase> cases{
        {named(std::nullopt, std::nullopt, "/tmp/downloaded.sh"), LaunchRefusal::notInstalled, app_launch_message::notInstalled},
        {named(std::nullopt, std::nullopt, "/tmp/x.desktop"), LaunchRefusal::malformedPath, app_launch_message::malformedName},
    };
    for (const auto& refused : cases) {
        desktop.workspace->setLauncher([&](const std::string&) { return LaunchOutcome{std::nullopt, std::nullopt, std::nullopt, refused.refusal}; });
        auto error = testing::errorOf([&] { AppActivation::activateApp(refused.payload); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->errorCase(), Case::invalidArgument);
        EXPECT_EQ(error->humanMessage(), refused.message);
    }
    // The refused paths above may already be in the list, so the count is taken here and only
    // launches caused by the NUL cases can change it.
    std::size_t launches = desktop.workspace->launchedPaths().size();
    // The explicit lengths keep the bytes from the NUL onwards: "edi\0tor" is 7 bytes, and without
    // the length the string would end after "edi". Name, identifier and path are each tried once.
    for (auto payload : {named(std::string("edi\0tor", 7)), named(std::nullopt, std::string("org.example\0", 12)),
                         named(std::nullopt, std::nullopt, std::string("/usr/apps/a.desktop\0.sh", 23))}) {
        auto error = testing::errorOf([&] { AppActivation::recoverWindow(payload); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->errorCase(), Case::invalidArgument);
        EXPECT_EQ(error->humanMessage(), app_launch_message::malformedName);
    }
    EXPECT_EQ(desktop.workspace->launchedPaths().size(), launches) << "a name with a NUL is never looked up or launched";
    EXPECT_TRUE(ForegroundInputCoordinator::acquire(lockPath(), 1.0).held()) << "the lease is free again";
}

// The launcher returns a pid that is already marked as exited and no entry, so there is no
// identifier by which another process could be recognised as the application.
TEST_F(AppActivationTest, aLaunchedProcessThatExitsIsNeverAnsweredAsTheApplication) {
    desktop.workspace->setLauncher([this](const std::string&) {
        desktop.workspace->markExited(5002);
        return LaunchOutcome{5002, std::nullopt, std::nullopt};
    });
    auto error = testing::errorOf([&] { AppActivation::activateApp(named(std::nullopt, std::nullopt, "/usr/apps/script.desktop")); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->errorCase(), Case::osEventFailed);
    EXPECT_EQ(error->humanMessage(), app_launch_message::exited);

    // One that keeps running without showing anywhere is the application after the wait.
    desktop.workspace->setLauncher([](const std::string&) { return LaunchOutcome{5003, std::nullopt, std::nullopt}; });
    double before = desktop.clock->monotonicNow();
    EXPECT_EQ(AppActivation::ensureRunningApp(named(std::nullopt, std::nullopt, "/usr/apps/daemon.desktop")).processIdentifier, 5003);
    EXPECT_NEAR(desktop.clock->monotonicNow() - before, 5.0, 0.11);
}

// Unlike the exit in the previous test, this launch comes with an entry, so a process with the
// entry's identifier may still take the place of the one that exited.
TEST_F(AppActivationTest, aLauncherThatExitsLeavesTheWaitToTheInstanceItsBusStartsAfterIt) {
    // A terminal's launcher asks its server over the session bus and exits;
    // the bus starts the server, which shows up a moment later.
    desktop.workspace->addInstalled("/usr/apps", {"/usr/apps/org.example.term.desktop", "Term", std::string("org.example.term")});
    int listings = 0;
    desktop.workspace->setListingHook([&] {
        // The server appears at the twelfth listing of applications, so the code must keep looking
        // after the launcher's exit. Comparing for equality adds it only once, however many
        // listings follow.
        if (++listings == 12) {
            desktop.workspace->addApplication(
                {6100, std::string("term-server"), std::string("org.example.term"), std::nullopt, std::string("/usr/libexec/term-server"), false});
        }
    });
    desktop.workspace->setLauncher([this](const std::string& path) {
        desktop.workspace->markExited(6001);
        return LaunchOutcome{6001, std::nullopt, InstalledApplication{path, "Term", std::string("org.example.term")}};
    });
    // The answer is the server's pid 6100, matched by identifier, and not the launcher's 6001.
    EXPECT_EQ(AppActivation::ensureRunningApp(named("Term")).processIdentifier, 6100);

    // Nothing of the entry ever shows: the exit is said once the wait is over.
    SetUp();
    desktop.workspace->addInstalled("/usr/apps", {"/usr/apps/org.example.term.desktop", "Term", std::string("org.example.term")});
    desktop.workspace->setLauncher([this](const std::string& path) {
        desktop.workspace->markExited(6002);
        return LaunchOutcome{6002, std::nullopt, InstalledApplication{path, "Term", std::string("org.example.term")}};
    });
    double before = desktop.clock->monotonicNow();
    auto error = testing::errorOf([&] { AppActivation::activateApp(named("Term")); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->humanMessage(), app_launch_message::exited);
    // The exit alone must not cut the wait short, because until it is over an instance could still
    // appear.
    EXPECT_NEAR(desktop.clock->monotonicNow() - before, 5.0, 0.11);
}

TEST_F(AppActivationTest, aLaunchThatShowsNoWindowNamesTheWindowAnotherProcessShowedMeanwhile) {
    const InstalledApplication viewer{"/usr/apps/org.example.viewer.desktop", "Viewer", std::string("org.example.viewer")};
    desktop.workspace->addInstalled("/usr/apps", viewer);
    const pid_t prompter = 7000;
    const pid_t helper = 7001;  // another process of the launched entry
    struct ShownCase {
        std::string what;
        std::vector<DesktopWindow> appearing;
        bool ownWindow;
        std::optional<std::string> named;  // the title the answer names, if any
    };
    const std::vector<ShownCase> cases{
        {"a prompt of another program", {{20, prompter, std::string("Unlock Login Keyring")}}, false, "Unlock Login Keyring"},
        {"the newest of two", {{20, prompter, std::string("First")}, {21, prompter, std::string("Choose password")}}, false, "Choose password"},
        {"a prompt without a title of its own, named by its accessible window", {{26, prompter, std::nullopt}}, false, "Choose password"},
        {"the application's own X window, not yet on the bus", {{22, 5000, std::string("Viewer")}}, false, std::nullopt},
        {"a window of another process of its entry", {{23, helper, std::string("Viewer helper")}}, false, std::nullopt},
        {"the service's own window", {{24, ::getpid(), std::string("Velmo")}}, false, std::nullopt},
        {"a prompt beside the application's own window", {{25, prompter, std::string("Prompt")}}, true, std::nullopt},
    };
    for (const auto& shown : cases) {
        SetUp();
        desktop.workspace->addInstalled("/usr/apps", viewer);
        // There before the launch: never taken for what the launch brought.
        desktop.workspace->addDesktopWindow({10, editorPid, std::string("Doc")});
        desktop.workspace->addApplication({prompter, std::string("gcr-prompter"), std::nullopt, std::nullopt, std::string("/usr/libexec/gcr-prompter"), false});
        accessibility().addApplication(prompter);
        accessibility().addWindow(prompter, {{"AXRole", std::string("AXWindow")}, {"AXTitle", std::string("Choose password")}});
        desktop.workspace->setLauncher([&](const std::string& path) {
            desktop.workspace->addApplication({5000, std::string("Viewer"), viewer.bundleIdentifier, path, std::string("/usr/bin/viewer"), false});
            desktop.workspace->addApplication({helper, std::string("Viewer"), viewer.bundleIdentifier, path, std::string("/usr/bin/viewer"), false});
            accessibility().addApplication(5000);
            if (shown.ownWindow) accessibility().addWindow(5000, {{"AXRole", std::string("AXWindow")}, {"AXTitle", std::string("Viewer")}});
            for (const auto& window : shown.appearing) desktop.workspace->addDesktopWindow(window);
            return LaunchOutcome{5000, std::nullopt, viewer};
        });
        double before = desktop.clock->monotonicNow();
        AppActionResult result = AppActivation::activateApp(named("Viewer"));
        EXPECT_EQ(result.verified, shown.ownWindow) << shown.what;
        ASSERT_EQ(result.otherWindow.has_value(), shown.named.has_value()) << shown.what;
        if (!shown.named) continue;
        EXPECT_EQ(result.blockerCode, "window_missing") << shown.what;
        EXPECT_EQ(result.otherWindow->title, shown.named) << shown.what;
        EXPECT_EQ(result.otherWindow->app.appName, "gcr-prompter") << shown.what;
        EXPECT_EQ(result.otherWindow->app.pid, prompter) << shown.what;
        EXPECT_LT(desktop.clock->monotonicNow() - before, 0.5) << shown.what << ": the wait ends once another window shows";
    }
}

TEST_F(AppActivationTest, aLaunchedApplicationIsAnsweredWithItsWindowOnceItShowsWithinTheLaunchTime) {
    const InstalledApplication viewer{"/usr/apps/org.example.viewer.desktop", "Viewer", std::string("org.example.viewer")};
    desktop.workspace->addInstalled("/usr/apps", viewer);
    int listings = 0;
    desktop.workspace->setLauncher([&](const std::string& path) {
        desktop.workspace->addApplication({5000, std::string("Viewer"), viewer.bundleIdentifier, path, std::string("/usr/bin/viewer"), false});
        accessibility().addApplication(5000);
        // The toolkit is on the bus at once; its window follows a moment later.
        desktop.workspace->setActivationHook([&](pid_t) {
            if (++listings == 10) accessibility().addWindow(5000, {{"AXRole", std::string("AXWindow")}, {"AXTitle", std::string("Viewer")}});
        });
        return LaunchOutcome{5000, std::nullopt, viewer};
    });
    AppActionResult result = AppActivation::activateApp(named("Viewer"));
    EXPECT_TRUE(result.verified);
    ASSERT_TRUE(result.window);
    EXPECT_EQ(result.window->title, "Viewer");
    EXPECT_FALSE(result.otherWindow);
}

TEST_F(AppActivationTest, aLaunchHandedToTheInstanceAlreadyRunningIsAnsweredWithThatProcessAndItsNewWindow) {
    // LibreOffice's launcher for Writer passes the request to the process
    // that shows Calc and exits; that process opens the Writer window.
    accessibility().addWindow(editorPid, {{"AXRole", std::string("AXWindow")}, {"AXTitle", std::string("Sheet - Calc")}});
    int listings = 0;
    desktop.workspace->setListingHook([&] {
        if (++listings == 6) accessibility().addWindow(editorPid, {{"AXRole", std::string("AXWindow")}, {"AXTitle", std::string("Untitled - Writer")}});
    });
    desktop.workspace->setLauncher([this](const std::string& path) {
        desktop.workspace->markExited(6201);
        return LaunchOutcome{6201, std::nullopt, InstalledApplication{path, "Writer", std::string("org.example.writer")}};
    });
    AppActionResult activated = AppActivation::activateApp(named(std::nullopt, std::nullopt, "/usr/apps/org.example.writer.desktop"));
    ASSERT_TRUE(activated.app);
    EXPECT_EQ(activated.app->pid, editorPid);
    EXPECT_EQ(activated.app->appName, "Writer");
    ASSERT_TRUE(activated.window);
    EXPECT_EQ(activated.window->title, "Untitled - Writer");
    EXPECT_TRUE(activated.verified);
}

TEST_F(AppActivationTest, aLaunchedApplicationIsAnsweredWithTheWindowItPublishesAfterItsProcessAppears) {
    launchesAsPid(5000);
    int reads = 0;
    accessibility().setReadHook([&] {
        if (++reads == 40) accessibility().addWindow(5000, {{"AXRole", std::string("AXWindow")}, {"AXTitle", std::string("Viewer")}});
    });
    AppActionResult activated = AppActivation::activateApp(named(std::nullopt, std::nullopt, "/usr/apps/org.example.viewer.desktop"));
    accessibility().setReadHook({});
    ASSERT_TRUE(activated.window) << "a client that sees no window asks for another one";
    EXPECT_EQ(activated.window->title, "Viewer");
    EXPECT_TRUE(activated.verified);
}

// The window exists throughout, but with activation failing neither operation may claim that the
// user can see it.
TEST_F(AppActivationTest, aWindowThatCouldNotBeBroughtToTheFrontIsNotReportedAsShown) {
    accessibility().addWindow(editorPid, {{"AXRole", std::string("AXWindow")}, {"AXTitle", std::string("Doc")}});
    desktop.workspace->setActivationSucceeds(false);
    AppActionResult activated = AppActivation::activateApp(named("editor"));
    EXPECT_FALSE(activated.window);
    EXPECT_FALSE(activated.verified);
    EXPECT_EQ(activated.blockerCode, "window_missing");

    AppActionResult recovered = AppActivation::recoverWindow(named("editor"));
    EXPECT_EQ(recovered.strategy, "activate_unhide_no_window");
    EXPECT_FALSE(recovered.verified);
}

// Recovery has three outcomes, taken in turn on a fresh desktop each: a menu item is pressed, the
// application's own action is called, or nothing can open a window.
TEST_F(AppActivationTest, recoveryPressesNewInTheMenuBarOrAsksTheApplicationsOwnActions) {
    AXElement application = accessibility().addApplication(editorPid);
    AXElement menuBar = accessibility().addElement(application, {{"AXRole", std::string("AXMenuBar")}});
    // The menu bar is made reachable through the application's AXMenuBar attribute as well as
    // being its child.
    accessibility().setAttribute(application, "AXMenuBar", menuBar);
    AXElement file = accessibility().addElement(menuBar, {{"AXRole", std::string("AXMenuBarItem")}, {"AXTitle", std::string("File")}});
    // The lower-case title shows that the item is recognised without an exact "New Window", and
    // AXPress is the one action it offers.
    AXElement newWindow = accessibility().addElement(file, {{"AXRole", std::string("AXMenuItem")}, {"AXTitle", std::string("new window")}}, {"AXPress"});
    desktop.clock->advance(0);
    // Pressing it opens a window.
    accessibility().setReadHook([&] {
        // The window appears on a read that follows the first press, so recovery has to look again
        // after pressing to find "Untitled".
        if (!accessibility().performedActions().empty() && accessibility().performedActions().size() == 1) {
            accessibility().setReadHook({});
            accessibility().addWindow(editorPid, {{"AXRole", std::string("AXWindow")}, {"AXTitle", std::string("Untitled")}});
        }
    });
    AppActionResult result = AppActivation::recoverWindow(named("Editor"));
    EXPECT_EQ(result.strategy, "ax_menu_new_window");
    EXPECT_EQ(result.window->title, "Untitled");
    EXPECT_EQ(accessibility().performedActions(), (std::vector<std::pair<AXElement, std::string>>{{newWindow, "AXPress"}}));

    // No menu bar: the application's exported action opens the window.
    SetUp();
    desktop.workspace->setNewWindowAction([this](pid_t pid) {
        accessibility().addWindow(pid, {{"AXRole", std::string("AXWindow")}, {"AXTitle", std::string("Fresh")}});
        return true;
    });
    result = AppActivation::recoverWindow(named("Editor"));
    // The strategy keeps the menu's name although no menu was pressed, so callers cannot tell the
    // two routes apart by it.
    EXPECT_EQ(result.strategy, "ax_menu_new_window");
    EXPECT_EQ(result.window->title, "Fresh");

    // Nothing to ask: activated and unhidden, without a window.
    SetUp();
    result = AppActivation::recoverWindow(named("Editor"));
    EXPECT_EQ(result.strategy, "activate_unhide_no_window");
    EXPECT_FALSE(result.window);
    EXPECT_EQ(result.blockerCode, "window_missing");
    // Even with no window to show, the application has been activated, and exactly once.
    EXPECT_EQ(desktop.workspace->activations(), std::vector<pid_t>{editorPid});
}

TEST_F(AppActivationTest, anExistingWindowIsReportedAndABusyLeaseStopsEverything) {
    accessibility().addWindow(editorPid, {{"AXRole", std::string("AXWindow")}, {"AXTitle", std::string("Doc")}});
    // With a window already there, recovery reports it and needs neither the menu nor the
    // application's action.
    EXPECT_EQ(AppActivation::recoverWindow(named("Editor")).strategy, "activate_existing_window");

    SetUp();
    // The lease is kept in a named variable so that it stays held to the end of the test; a
    // temporary would release it before the activation starts.
    auto other = ForegroundInputCoordinator::acquire(lockPath(), 1.0);
    auto error = testing::errorOf([&] { AppActivation::activateApp(named("Editor")); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->errorCase(), Case::foregroundInputBusy);
    // The lease is obtained before the desktop is touched, so a busy one leaves no activation
    // behind.
    EXPECT_TRUE(desktop.workspace->activations().empty());
}

TEST_F(AppActivationTest, theInventoryMergesByPathWithTheRunningProcessWinningAndSortsByName) {
    // This entry has the running editor's path but another name, so the merged row shows which
    // source wins.
    desktop.workspace->addInstalled("/usr/apps", {"/apps/org.example.editor.desktop", "Editor (installed)", std::string("org.example.editor")});
    desktop.workspace->addInstalled("/usr/apps", {"/usr/apps/zoom.desktop", "zoom", std::string("zoom")});
    desktop.workspace->addInstalled("/usr/apps", {"/usr/apps/xcode.desktop", "Xcode", std::string("xcode")});
    // With neither name nor identifier, this process is listed under the last part of its
    // executable's path, "aardvark".
    desktop.workspace->addApplication({77, std::nullopt, std::nullopt, std::nullopt, std::string("/usr/bin/aardvark"), false});
    desktop.workspace->addApplication({78, std::nullopt, std::nullopt, std::nullopt, std::nullopt, false});  // no path: left out
    auto apps = AppInventory::listApps().apps;
    std::vector<std::string> names;
    for (const auto& app : apps) names.push_back(app.name);
    // The order ignores case: comparing bytes would put Editor and Xcode before aardvark. The
    // editor appears once, under the running process's name.
    EXPECT_EQ(names, (std::vector<std::string>{"aardvark", "Editor", "Xcode", "zoom"}));
    EXPECT_TRUE(apps[1].running);
    EXPECT_EQ(apps[1].pid, editorPid);
    EXPECT_EQ(apps[1].path, "/apps/org.example.editor.desktop");
    EXPECT_FALSE(apps[3].running);
    // An application that is only installed has no pid, but keeps the identifier from its entry.
    EXPECT_FALSE(apps[3].pid);
    EXPECT_EQ(apps[3].bundleId, "zoom");
}

}  // namespace
}  // namespace velmo
