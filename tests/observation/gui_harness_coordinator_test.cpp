/*
 * Checks the coordinator that turns labels into actions on the service's own harness window. A
 * label is matched against a table of controls or against the text field, and the fake window
 * records what was performed. Opening runs on the main thread and then brings the process to the
 * front. Observation uses the same opening when its target is the own process under the harness
 * title. The coordinator is shared, while each test installs a new fake desktop to start with
 * empty records.
 */
#include "observation/gui_harness_coordinator.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "fake/fake_desktop.h"

namespace velmo {
namespace {

class GuiHarnessCoordinatorTest : public ::testing::Test {
protected:
    void SetUp() override { desktop = fake::FakeDesktop::install(); }

    GuiHarnessCoordinator& coordinator() { return GuiHarnessCoordinator::shared(); }

    fake::FakeDesktop desktop;
};

struct ControlCase {
    std::optional<std::string> label;
    std::optional<HarnessControl> expected;  // absent: not a harness control
};

// Matching looks for the control's label inside the given one, not the reverse. So "button: PRESS
// HARNESS BUTTON (default)" matches, while the shorter "Press harness" does not.
TEST_F(GuiHarnessCoordinatorTest, aLabelNamesTheFirstControlWhoseLabelItContainsIgnoringCase) {
    const std::vector<ControlCase> cases{
        {"Press harness button", HarnessControl::pressHarnessButton},
        {"Open harness modal", HarnessControl::openHarnessModal},
        {"Confirm modal", HarnessControl::confirmHarnessModal},
        {"Choose Blue", HarnessControl::chooseBlue},
        {"WebView counter", HarnessControl::pressWebCounter},
        {"choose blue", HarnessControl::chooseBlue},
        {"button: PRESS HARNESS BUTTON (default)", HarnessControl::pressHarnessButton},
        // The table's order decides, not where in the label a control's label stands.
        {"WebView counter, then Choose Blue", HarnessControl::chooseBlue},
        {"Confirm modal or Open harness modal", HarnessControl::openHarnessModal},
        {"Press harness", std::nullopt},
        {"Harness Text Input", std::nullopt},
        {"", std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto& control : cases) {
        SCOPED_TRACE(control.label.value_or("(absent)"));
        // A new desktop for each row keeps the controls performed by earlier rows out of the
        // comparison.
        fake::FakeDesktop fresh = fake::FakeDesktop::install();
        // The question and the action must agree: a label that is recognised is also performed,
        // and one that is not leaves the record empty.
        EXPECT_EQ(coordinator().isHarnessControlLabel(control.label), control.expected.has_value());
        EXPECT_EQ(coordinator().performHarnessControl(control.label), control.expected.has_value());
        std::vector<HarnessControl> expected;
        if (control.expected) expected.push_back(*control.expected);
        EXPECT_EQ(fresh.harnessWindow->performedControls(), expected);
    }
}

TEST_F(GuiHarnessCoordinatorTest, theTextFieldIsSetOnlyUnderItsOwnLabel) {
    // An absent label, a part of the right one and the label of another control are all refused,
    // and the text stays unset, not empty.
    EXPECT_FALSE(coordinator().setHarnessTextInputIfMatched(std::nullopt, "lost"));
    EXPECT_FALSE(coordinator().setHarnessTextInputIfMatched("Text Input", "lost"));
    EXPECT_FALSE(coordinator().setHarnessTextInputIfMatched("Press harness button", "lost"));
    EXPECT_EQ(desktop.harnessWindow->textInput(), std::nullopt);

    EXPECT_TRUE(coordinator().setHarnessTextInputIfMatched("text field harness text input", "hello"));
    EXPECT_EQ(desktop.harnessWindow->textInput(), "hello");
    // Setting text goes its own way and does not count as performing a control.
    EXPECT_TRUE(desktop.harnessWindow->performedControls().empty());
}

TEST_F(GuiHarnessCoordinatorTest, theWindowIsOpenedOnTheMainThread) {
    // Starts absent so that a hook that never ran is distinct from one that ran on another thread.
    std::optional<bool> onMainThread;
    desktop.harnessWindow->setOpenHook([&] { onMainThread = desktop.mainThread->isCurrent(); });
    EXPECT_TRUE(coordinator().open());
    EXPECT_EQ(onMainThread, true);
}

TEST_F(GuiHarnessCoordinatorTest, openingBringsTheServiceToTheFront) {
    EXPECT_TRUE(coordinator().open());
    // The harness window belongs to the running process, so the own pid is expected in front.
    EXPECT_EQ(desktop.workspace->frontmostApplicationPid(), ::getpid());
}

// Activation depends on a successful open. Without a display the frontmost application stays
// absent, so no focus is taken for a window that does not exist.
TEST_F(GuiHarnessCoordinatorTest, withoutADisplayOpeningReportsFalseAndActivatesNothing) {
    desktop.harnessWindow->setDisplayAvailable(false);
    EXPECT_FALSE(coordinator().open());
    EXPECT_EQ(desktop.workspace->frontmostApplicationPid(), std::nullopt);
}

struct ObservationCase {
    const char* description;
    pid_t pid;
    std::optional<std::string> windowTitle;
    int expectedOpens;
};

// Both conditions are needed, the own pid and a title that contains the whole harness title in any
// letter case. A longer title therefore opens the harness, while "Computer Use Harness" without
// its first word does not.
TEST_F(GuiHarnessCoordinatorTest, observingTheOwnProcessUnderTheHarnessTitleOpensTheHarnessFirst) {
    const pid_t ownPid = ::getpid();
    const std::vector<ObservationCase> cases{
        {"the own process under the exact title", ownPid, "Velmo Computer Use Harness", 1},
        {"a title that contains the harness title in another case", ownPid, "velmo computer use harness - main", 1},
        {"another process under the same title", ownPid + 1, "Velmo Computer Use Harness", 0},
        {"the own process without a title", ownPid, std::nullopt, 0},
        {"the own process under a part of the title", ownPid, "Computer Use Harness", 0},
    };
    for (const auto& observation : cases) {
        SCOPED_TRACE(observation.description);
        fake::FakeDesktop fresh = fake::FakeDesktop::install();
        RunningApplication application;
        // Only the pid is filled in; it is enough to recognise the own process.
        application.processIdentifier = observation.pid;
        openHarnessForObservationIfRequested(application, observation.windowTitle);
        EXPECT_EQ(fresh.harnessWindow->opens(), observation.expectedOpens);
    }
}

// A failed open is swallowed, so that the observation it precedes can continue. The attempt is not
// counted among the opens.
TEST_F(GuiHarnessCoordinatorTest, observationGoesOnWhenTheHarnessCannotOpen) {
    desktop.harnessWindow->setDisplayAvailable(false);
    RunningApplication own;
    own.processIdentifier = ::getpid();
    EXPECT_NO_THROW(openHarnessForObservationIfRequested(own, std::string("Velmo Computer Use Harness")));
    EXPECT_EQ(desktop.harnessWindow->opens(), 0);
}

}  // namespace
}  // namespace velmo
