/*
 * Tests opening the harness window against an in-memory desktop, from the request down to the
 * reply or error. The fixture registers the test process as a running application, and hooks then
 * decide when, or whether, a window enters the accessibility tree. Most tests call the executor
 * directly, while one sends a JSON frame so that decoding and encoding are covered too. Waiting
 * takes no real time, because sleeping on the fake clock just moves it forward. The last test does
 * without the fixture and checks results built by hand.
 */
#include "actions/open_gui_harness.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "fake/fake_desktop.h"
#include "service/dispatch_table.h"
#include "protocol/json_text.h"
#include "protocol/service_error.h"

namespace velmo {
namespace {

const std::string harnessTitle = "Velmo Computer Use Harness";

class OpenGuiHarnessTest : public ::testing::Test {
protected:
    // Each test installs its own desktop, so open counts, hooks and clock start afresh.
    void SetUp() override {
        desktop = fake::FakeDesktop::install();
        // Must be the pid of the test process: the windows are added under getpid() and the
        // expected reply names the same pid.
        own.processIdentifier = ::getpid();
        own.localizedName = "Velmo Computer Use";
        own.bundleIdentifier = "org.velmo.ComputerUse";
        own.executablePath = "/usr/libexec/velmo-computer-use-service";
        desktop.workspace->addApplication(own);
    }

    fake::FakeAccessibility::Attributes harnessWindowAttributes() {
        return {{"AXTitle", harnessTitle},
                {"AXRole", std::string("AXWindow")},
                {"AXSubrole", std::string("AXStandardWindow")},
                {"AXPosition", Point{180, 180}},
                {"AXSize", Size{760, 620}}};
    }

    // Like a toolkit, the fake publishes the window when it is opened.
    void publishWindowOnOpen() {
        // The hook captures the fixture, so it must not run once the test is over.
        desktop.harnessWindow->setOpenHook([this] { desktop.accessibility->addWindow(::getpid(), harnessWindowAttributes()); });
    }

    // Passes only if the call throws. A normal return reaches ADD_FAILURE, which does not abort,
    // so the caller's later checks still run.
    void expectWindowMissing() {
        try {
            AppStateExecutor::openGuiHarness();
            ADD_FAILURE() << "the harness was reported open";
        } catch (const VelmoComputerUseError& error) {
            EXPECT_EQ(error.errorCase(), VelmoComputerUseError::Case::osEventFailed);
            EXPECT_EQ(error.payload(), "window_missing");
        }
    }

    // Plain pointers to fakes that the installed platform owns; the fixture frees nothing.
    fake::FakeDesktop desktop;
    RunningApplication own;
};

TEST_F(OpenGuiHarnessTest, returnsTheOwnApplicationWithTheHarnessWindow) {
    publishWindowOnOpen();
    JSONValue response = readJSON(handleFramePayload(R"({"kind":"open_gui_harness","requestId":"h1"})"));
    // Stops here on an error reply and prints it, since the comparison below needs a result.
    ASSERT_EQ(response["ok"], true) << response.dump();
    JSONValue expected = {
        {"status", "completed"},
        {"strategy", "native_appkit_harness"},
        {"app",
         {{"appName", "Velmo Computer Use"},
          {"bundleId", "org.velmo.ComputerUse"},
          {"pid", ::getpid()},
          {"path", "/usr/libexec/velmo-computer-use-service"}}},
        {"window",
         {{"title", harnessTitle},
          {"frame", {{"x", 180}, {"y", 180}, {"width", 760}, {"height", 620}}},
          {"role", "AXWindow"},
          {"subrole", "AXStandardWindow"}}},
        {"targetMatched", true},
        {"actionPerformed", true},
        {"verified", true},
        {"targetSummary", "Velmo Computer Use / " + harnessTitle},
    };
    // Compares whole objects, so a missing or an extra key fails as well as a wrong value.
    EXPECT_EQ(response["result"], expected);
    EXPECT_EQ(desktop.harnessWindow->opens(), 1);
}

TEST_F(OpenGuiHarnessTest, waitsForAWindowThatIsPublishedLate) {
    const double openedAt = desktop.clock->monotonicNow();
    bool published = false;
    desktop.accessibility->setReadHook([&] {
        // The hook runs before every attribute read, so the flag keeps the window from being added
        // twice. With the clock starting at 1000.0, the first read at 1000.5 or later publishes
        // it.
        if (published || desktop.clock->monotonicNow() < openedAt + 0.5) return;
        published = true;
        desktop.accessibility->addWindow(::getpid(), harnessWindowAttributes());
    });
    AppActionResult result = AppStateExecutor::openGuiHarness();
    ASSERT_TRUE(result.window);
    EXPECT_EQ(result.window->title, harnessTitle);
    EXPECT_TRUE(result.verified);
    // Waiting must look again, not open the window again.
    EXPECT_EQ(desktop.harnessWindow->opens(), 1);
}

TEST_F(OpenGuiHarnessTest, aWindowThatNeverAppearsIsReportedMissing) {
    int lookups = 0;
    desktop.accessibility->setReadHook([&] { ++lookups; });
    // Nothing adds a window here, so the call has to give up by itself.
    expectWindowMissing();
    EXPECT_EQ(desktop.harnessWindow->opens(), 1);
    EXPECT_GT(lookups, 1) << "the window was looked up only once";
}

TEST_F(OpenGuiHarnessTest, aWindowPublishedAfterTheLastAttemptIsNotWaitedFor) {
    const double openedAt = desktop.clock->monotonicNow();
    desktop.accessibility->setReadHook([&] {
        // From a start of 1000.0 the window exists only for reads at 1060.0 or later. A call that
        // waited that long would find it and return normally, which expectWindowMissing counts as
        // a failure.
        if (desktop.clock->monotonicNow() >= openedAt + 60) desktop.accessibility->addWindow(::getpid(), harnessWindowAttributes());
    });
    expectWindowMissing();
}

TEST_F(OpenGuiHarnessTest, withoutADisplayTheLookupStillRunsAndFails) {
    desktop.harnessWindow->setDisplayAvailable(false);
    // The caller gets the same error as for a window that does not show up, although nothing was
    // opened.
    expectWindowMissing();
    EXPECT_EQ(desktop.harnessWindow->opens(), 0);
}

TEST_F(OpenGuiHarnessTest, anotherWindowOfTheOwnProcessIsNotTheHarness) {
    // Added first, so it comes before the harness in the application's window list. Code that
    // simply took the first window would return this one.
    desktop.accessibility->addWindow(::getpid(), {{"AXTitle", std::string("Preferences")}});
    desktop.harnessWindow->setOpenHook([this] { desktop.accessibility->addWindow(::getpid(), harnessWindowAttributes()); });
    AppActionResult result = AppStateExecutor::openGuiHarness();
    ASSERT_TRUE(result.window);
    EXPECT_EQ(result.window->title, harnessTitle);
}

TEST(AppActionResult, aResultWithoutWindowNamesTheBlockerAndSummarisesWhatExists) {
    // This test has no fixture, so it installs the desktop that addWindow needs further down.
    fake::FakeDesktop desktop = fake::FakeDesktop::install();
    RunningApplication named;
    named.processIdentifier = 7;
    named.localizedName = "Notes";
    AppActionResult result = appActionResult("completed", Strategy::activateUnhideNoWindow, named, std::nullopt);
    EXPECT_FALSE(result.verified);
    EXPECT_EQ(result.blockerCode, "window_missing");
    // With a name but no window title, the summary is the name alone, without the " / " separator.
    EXPECT_EQ(result.targetSummary, "Notes");
    // An unset optional field is left out of the record altogether.
    EXPECT_EQ(encodeRecord(result).count("hitTestPassed"), 0u);

    RunningApplication nameless;
    nameless.processIdentifier = 8;
    // Neither name nor title exists, which gives an empty summary and no separator.
    EXPECT_EQ(appActionResult("completed", Strategy::activateOrLaunch, nameless, std::nullopt).targetSummary, "");
    // The pid matches the nameless application; addWindow creates the application element for it
    // on the way.
    AXElement window = desktop.accessibility->addWindow(8, {{"AXTitle", std::string("Untitled 1")}});
    EXPECT_EQ(appActionResult("completed", Strategy::activateOrLaunch, nameless, window).targetSummary, "Untitled 1");
}

}  // namespace
}  // namespace velmo
