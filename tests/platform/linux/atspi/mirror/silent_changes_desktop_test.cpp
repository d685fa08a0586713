// The mirror against changes a toolkit makes without an event, or with the
// one event they depend on, in a GTK 3 window of 60 buttons
// (tests/fixtures/button_grid_fixture_app.py): every mirrored observation
// reads as one read afresh, whichever button changed, and the mirror keeps
// serving afterwards.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "../mirrored_walk.h"
#include "../titled_element.h"
#include "fifo_fixture.h"
#include "temporary_directory.h"

namespace velmo::linux_desktop {
namespace {

using velmo::testing::FifoFixture;
using velmo::testing::TemporaryDirectory;

// Reads of an unchanged mirrored window: the application and its window,
// the desktop above it, and the few kept nodes read again.
constexpr std::uint64_t mirroredReads = 8;

// The first line where two walks part, or where one ends.
std::string firstDifference(const std::vector<std::string>& one, const std::vector<std::string>& other) {
    auto [left, right] = std::mismatch(one.begin(), one.end(), other.begin(), other.end());
    if (left == one.end() && right == other.end()) return {};
    return (left == one.end() ? "(end)" : *left) + " against " + (right == other.end() ? "(end)" : *right);
}

bool mentions(const std::vector<std::string>& lines, const std::string& text) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) { return line.find("|" + text + "|") != std::string::npos; });
}

class SilentChangesDesktopTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run inside scripts/desktop-session";
        fixture = std::make_unique<FifoFixture>(directory, std::string(VELMO_SOURCE_DIR) + "/tests/fixtures/button_grid_fixture_app.py");
        bool shown = testing::eventually(
            [&] {
                application = accessibility.applicationElement(fixture->pid());
                return !application.owner.empty() && findTitled(accessibility, application, "Button 59").has_value();
            },
            [](bool found) { return found; });
        ASSERT_TRUE(shown) << "the fixture never showed its buttons";
        ASSERT_LE(observeUntilMirrored(accessibility, application, mirroredReads), mirroredReads) << "the window was never read from the mirror";
    }

    // A mirrored observation, which must read as one afresh.
    std::vector<std::string> observeAsAfresh(const std::string& after) {
        auto mirrored = walk(accessibility, application, ReadSource::mirror);
        EXPECT_EQ(firstDifference(mirrored, walk(accessibility, application, ReadSource::live)), "") << "mirrored against afresh, after " << after;
        return mirrored;
    }

    // The observation after: unchanged, and from the mirror again.
    void expectMirroredAgain(const std::vector<std::string>& before, const std::string& after) {
        resetCallCounts();
        EXPECT_EQ(firstDifference(walk(accessibility, application, ReadSource::mirror), before), "") << "after " << after << ", observed again";
        EXPECT_LE(nodesRead(), mirroredReads) << "after " << after << ", observed again: not from the mirror";
    }

    TemporaryDirectory directory;
    std::shared_ptr<AtspiBus> bus = std::make_shared<AtspiBus>();
    AtspiAccessibility accessibility{bus};
    std::unique_ptr<FifoFixture> fixture;
    AXElement application;
};

// A button GTK 3 names after its label, named through its accessible object
// for the first time: ATK announces a name change only when a name was set
// before, so nothing tells the mirror, which would read "Button 37" for as
// long as nothing else touched the button. One button each time, far apart
// in the window.
TEST_F(SilentChangesDesktopTest, aButtonNamedForTheFirstTimeReadsItsNewNameEveryTime) {
    int seen = 0;
    for (int button : {37, 5, 58, 21, 44, 12}) {
        std::string name = "Pause " + std::to_string(button);
        std::string change = "rename " + std::to_string(button) + " " + name;
        ASSERT_TRUE(fixture->run(change));
        auto observed = observeAsAfresh(change);
        if (mentions(observed, name)) ++seen;
        expectMirroredAgain(observed, change);
    }
    EXPECT_EQ(seen, 6);
}

// Changes observed the moment the fixture has made them, before their
// events can have reached the mirror, each announced by the event it
// depends on: the mirror answers only once it has applied them.
TEST_F(SilentChangesDesktopTest, aChangeObservedWhileItsEventIsOnItsWayReadsAsAfresh) {
    struct TimedChange {
        const char* name;
        std::string before;  // drawn and observed first; empty for none
        std::string change;
        std::string shows;
    };
    const std::vector<TimedChange> changes{
        // Text is not in the bridge's record: only its event tells.
        {"text typed behind 2000 other events", "", "flood type Ada now", "Ada"},
        {"text typed", "", "type  Lovelace now", "Ada Lovelace"},
        {"a button disabled", "", "disable 37 now", ""},
        {"a button renamed a second time", "rename 21 First name", "rename 21 Second name now", "Second name"},
        {"a button enabled behind 2000 other events", "", "flood enable 37 now", ""},
    };
    for (const auto& change : changes) {
        if (!change.before.empty()) {
            ASSERT_TRUE(fixture->run(change.before)) << change.before;
            observeAsAfresh(change.before);
        }
        ASSERT_TRUE(fixture->run(change.change)) << change.change;
        auto observed = observeAsAfresh(change.name);
        if (!change.shows.empty()) {
            EXPECT_TRUE(mentions(observed, change.shows)) << change.name;
        }
        observeAsAfresh(std::string(change.name) + ", observed again");
    }
}

}  // namespace
}  // namespace velmo::linux_desktop
