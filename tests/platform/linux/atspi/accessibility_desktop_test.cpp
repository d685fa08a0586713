// The AT-SPI backend against a real GTK window on the headless desktop.

#include <gtest/gtest.h>
#include <signal.h>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "child_program.h"
#include "platform/linux/atspi/facade/accessibility.h"
#include "platform/linux/atspi/mirror/accessibility_events.h"
#include "platform/linux/atspi/transport/dbus_call_counts.h"
#include "mirrored_walk.h"
#include "titled_element.h"

namespace velmo::linux_desktop {
namespace {

using velmo::testing::ChildProgram;

// Stops a program for as long as it lives, as a machine too busy to run it
// would; the program continues after a bound in any case, so that a call
// that waits for it longer than any time-out ends too.
class StoppedProgram {
public:
    explicit StoppedProgram(pid_t pid) : pid_(pid) {
        ::kill(pid_, SIGSTOP);
        watchdog_ = std::thread([this] {
            std::unique_lock lock(mutex_);
            ended_.wait_for(lock, std::chrono::seconds(30), [this] { return done_; });
            ::kill(pid_, SIGCONT);
        });
    }
    ~StoppedProgram() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        ended_.notify_one();
        watchdog_.join();
    }
    StoppedProgram(const StoppedProgram&) = delete;
    StoppedProgram& operator=(const StoppedProgram&) = delete;

private:
    pid_t pid_;
    std::mutex mutex_;
    std::condition_variable ended_;
    bool done_ = false;
    std::thread watchdog_;
};

class AtspiDesktopTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run inside scripts/desktop-session";
        fixture = std::make_unique<ChildProgram>(std::vector<std::string>{VELMO_GTK_FIXTURE, "fixture-secret"});
        button = testing::eventually(
            [&]() -> std::optional<AXElement> {
                AXElement application = accessibility.applicationElement(fixture->pid());
                if (application.owner.empty()) return std::nullopt;
                return findTitled(accessibility, application, "Fixture OK");
            },
            [](const std::optional<AXElement>& found) { return found.has_value(); });
        ASSERT_TRUE(button) << "the fixture never showed its button";
    }

    std::shared_ptr<AtspiBus> bus = std::make_shared<AtspiBus>();
    AtspiAccessibility accessibility{bus};
    std::unique_ptr<ChildProgram> fixture;
    std::optional<AXElement> button;
};

TEST_F(AtspiDesktopTest, theElementAtAButtonsCentreIsThatButton) {
    auto position = accessibility.copyAttributeValue(*button, "AXPosition");
    auto size = accessibility.copyAttributeValue(*button, "AXSize");
    ASSERT_TRUE(position.succeeded() && size.succeeded());
    Point origin = std::get<Point>(*position.value);
    Size extent = std::get<Size>(*size.value);
    auto hit = testing::eventually([&] { return accessibility.elementAtPosition(static_cast<float>(origin.x + extent.width / 2),
                                                                                 static_cast<float>(origin.y + extent.height / 2)); },
                                   [&](const AXResult<AXElement>& result) { return result.succeeded() && *result.value == *button; },
                                   std::chrono::seconds(10));
    ASSERT_TRUE(hit.succeeded());
    EXPECT_EQ(*hit.value, *button);
    EXPECT_EQ(accessibility.pid(*hit.value).value, fixture->pid());
}

// The typed read of an element says of every element of a real window what
// the reads by name say, field by field, inside a walk's scope and outside one.
TEST_F(AtspiDesktopTest, anElementReadWholeSaysWhatItsAttributesReadByNameSay) {
    auto text = [](const AXResult<AXAttributeValue>& read) -> std::optional<std::string> {
        if (!read.succeeded()) return std::nullopt;
        if (const auto* value = std::get_if<std::string>(&*read.value)) return *value;
        return std::nullopt;
    };
    auto flag = [](const AXResult<AXAttributeValue>& read) -> std::optional<bool> {
        if (!read.succeeded()) return std::nullopt;
        if (const auto* value = std::get_if<bool>(&*read.value)) return *value;
        return std::nullopt;
    };
    AXElement application = accessibility.applicationElement(fixture->pid());
    std::size_t compared = 0;
    for (bool scoped : {true, false}) {
        std::optional<AccessibilityReadScope> scope;
        if (scoped) scope.emplace(accessibility);
        std::deque<AXElement> queue;
        auto windows = accessibility.copyAttributeValue(application, "AXChildren");
        ASSERT_TRUE(windows.succeeded());
        for (const auto& window : std::get<std::vector<AXElement>>(*windows.value)) queue.push_back(window);
        while (!queue.empty()) {
            AXElement element = queue.front();
            queue.pop_front();
            SCOPED_TRACE(element.path);
            auto read = accessibility.readElement(element, {.value = true, .actions = true});
            ASSERT_TRUE(read.succeeded());
            const AXElementRead& whole = *read.value;
            EXPECT_EQ(whole.role, text(accessibility.copyAttributeValue(element, "AXRole")));
            EXPECT_EQ(whole.subrole, text(accessibility.copyAttributeValue(element, "AXSubrole")));
            EXPECT_EQ(whole.title, text(accessibility.copyAttributeValue(element, "AXTitle")));
            EXPECT_EQ(whole.description, text(accessibility.copyAttributeValue(element, "AXDescription")));
            EXPECT_EQ(whole.help, text(accessibility.copyAttributeValue(element, "AXHelp")));
            EXPECT_EQ(whole.identifier, text(accessibility.copyAttributeValue(element, "AXIdentifier")));
            auto value = accessibility.copyAttributeValue(element, "AXValue");
            EXPECT_EQ(whole.value, value.succeeded() ? value.value : std::nullopt);
            auto position = accessibility.copyAttributeValue(element, "AXPosition");
            auto size = accessibility.copyAttributeValue(element, "AXSize");
            std::optional<Rect> frame;
            if (position.succeeded() && size.succeeded()) frame = Rect{std::get<Point>(*position.value), std::get<Size>(*size.value)};
            EXPECT_EQ(whole.frame, frame);
            EXPECT_EQ(whole.enabled, flag(accessibility.copyAttributeValue(element, "AXEnabled")));
            EXPECT_EQ(whole.focused, flag(accessibility.copyAttributeValue(element, "AXFocused")));
            EXPECT_EQ(whole.selected, flag(accessibility.copyAttributeValue(element, "AXSelected")));
            auto parent = accessibility.copyAttributeValue(element, "AXParent");
            EXPECT_EQ(whole.parent, parent.succeeded() ? std::optional(std::get<AXElement>(*parent.value)) : std::nullopt);
            EXPECT_EQ(whole.actions, accessibility.copyActionNames(element).value.value_or(std::vector<std::string>{}));
            ++compared;
            auto children = accessibility.copyAttributeValue(element, "AXChildren");
            if (children.succeeded()) {
                for (const auto& child : std::get<std::vector<AXElement>>(*children.value)) queue.push_back(child);
            }
        }
    }
    EXPECT_GT(compared, 10u) << "the fixture's windows hold more than a few elements";
    AXElement gone{button->owner, "/org/a11y/atspi/accessible/999999"};
    EXPECT_EQ(accessibility.readElement(gone, {}).status, AXStatus::invalidElement);
}

TEST_F(AtspiDesktopTest, buttonsArePressedThroughTheirToolkitAction) {
    auto actions = accessibility.copyActionNames(*button);
    ASSERT_TRUE(actions.succeeded());
    EXPECT_EQ(*actions.value, std::vector<std::string>{"AXPress"});
    EXPECT_EQ(accessibility.performAction(*button, "AXPress"), AXStatus::success);
    EXPECT_EQ(accessibility.performAction(*button, "AXScrollDown"), AXStatus::actionUnsupported);
}

TEST_F(AtspiDesktopTest, anUnchangedWindowIsReadAgainFromItsMirrorAndAChangedEntryAfresh) {
    AXElement application = accessibility.applicationElement(fixture->pid());
    resetCallCounts();
    auto first = walk(accessibility, application, ReadSource::mirror);
    ASSERT_GT(first.size(), 8u);
    ASSERT_GE(nodesRead(), first.size());

    // Only the application and its two windows are read again (they say
    // whether a window moved), the desktop above the application, which no
    // event covers, and four kept nodes, checked against the application.
    EXPECT_EQ(observeUntilMirrored(accessibility, application, 8), 8u);
    EXPECT_EQ(walk(accessibility, application, ReadSource::mirror), first);
    // Outside an observation every read goes to the application.
    resetCallCounts();
    EXPECT_EQ(walk(accessibility, application, ReadSource::live), first);
    EXPECT_GE(nodesRead(), first.size());

    auto notes = findTitled(accessibility, application, "Fixture Notes");
    ASSERT_TRUE(notes);
    ASSERT_EQ(accessibility.setAttributeValue(*notes, "AXValue", std::string("a changed note")), AXStatus::success);
    auto changed = walk(accessibility, application, ReadSource::mirror);
    EXPECT_NE(changed, first);
    EXPECT_EQ(changed, walk(accessibility, application, ReadSource::live));
}

// A toolkit that changes an element without an event is caught by the
// checks of kept nodes within a few observations; its application is read
// whole once, and mirrored again from what that read kept.
TEST_F(AtspiDesktopTest, anApplicationThatChangesWithoutAnEventIsReadWholeOnceCaughtAndMirroredAgain) {
    AXElement application = accessibility.applicationElement(fixture->pid());
    ASSERT_EQ(observeUntilMirrored(accessibility, application, 8), 8u);
    // The registry forgets the mirrors' registrations: GTK keeps sending
    // the few events it always sends, but no more text changes.
    auto connection = bus->registrationConnection();
    for (auto kind : mirroredEventKinds) {
        std::string name(kind);
        VariantHandle(g_dbus_connection_call_sync(connection.get(), "org.a11y.atspi.Registry", "/org/a11y/atspi/registry", "org.a11y.atspi.Registry",
                                                  "DeregisterEvent", g_variant_new("(s)", name.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, 2000, nullptr,
                                                  nullptr));
    }
    auto notes = findTitled(accessibility, application, "Fixture Notes");
    ASSERT_TRUE(notes);
    // Once the fixture has taken the news: its answer to a call comes after.
    accessibility.copyAttributeValue(*notes, "AXRole");
    ASSERT_EQ(accessibility.setAttributeValue(*notes, "AXValue", std::string("changed in silence")), AXStatus::success);
    auto live = walk(accessibility, application, ReadSource::live);

    int observations = 1;
    while (walk(accessibility, application, ReadSource::mirror) != live && observations < 8) ++observations;
    EXPECT_LT(observations, 8) << "the silent change was never caught";
    resetCallCounts();
    EXPECT_EQ(walk(accessibility, application, ReadSource::mirror), live);
    EXPECT_LE(nodesRead(), 8u) << "the application read whole is mirrored again";
}

// Without the mirror, an observation reads everything again.
TEST_F(AtspiDesktopTest, observationsReadAfreshWhenTheMirrorIsOff) {
    AtspiAccessibility fresh(std::make_shared<AtspiBus>(), ObservationReads::fresh);
    AXElement application = fresh.applicationElement(fixture->pid());
    auto first = walk(fresh, application, ReadSource::mirror);
    resetCallCounts();
    EXPECT_EQ(walk(fresh, application, ReadSource::mirror), first);
    EXPECT_GE(nodesRead(), first.size());
}

TEST_F(AtspiDesktopTest, aGoneElementReadsAsInvalid) {
    AXElement gone{button->owner, "/org/a11y/atspi/accessible/999999"};
    EXPECT_EQ(accessibility.copyAttributeValue(gone, "AXRole").status, AXStatus::invalidElement);
    EXPECT_EQ(accessibility.copyAttributeValue(AXElement{":1.9999", "/x"}, "AXRole").status, AXStatus::invalidElement);
}

// An application too busy to answer is slow, not gone: what it leaves
// unanswered fails as incomplete, never as an element that has gone or as a
// window list without its windows.
TEST_F(AtspiDesktopTest, whatTheApplicationLeavesUnansweredReadsAsIncompleteNotAsGone) {
    AXElement application = accessibility.applicationElement(fixture->pid());
    auto windows = accessibility.copyAttributeValue(application, "AXWindows");
    ASSERT_TRUE(windows.succeeded());
    AXElement window = std::get<std::vector<AXElement>>(*windows.value).front();
    {
        // It answers for itself, then stops before its windows are read.
        AccessibilityReadScope scope(accessibility);
        accessibility.prefetch({application});
        StoppedProgram stopped(fixture->pid());
        EXPECT_EQ(accessibility.copyAttributeValue(application, "AXWindows").status, AXStatus::cannotComplete);
        EXPECT_EQ(accessibility.copyAttributeValue(window, "AXRole").status, AXStatus::cannotComplete);
    }
    {
        // Past the deadline of a read scope nothing more is asked.
        AccessibilityReadScope late(accessibility, 0.0);
        EXPECT_EQ(accessibility.copyAttributeValue(*button, "AXRole").status, AXStatus::cannotComplete);
        EXPECT_EQ(accessibility.copyAttributeValue(application, "AXWindows").status, AXStatus::cannotComplete);
    }
    EXPECT_TRUE(accessibility.copyAttributeValue(application, "AXWindows").succeeded());
}

// An action's long time-out is for its own calls: neither a request on
// another thread nor a later one on the same thread waits that long for an
// application that does not answer.
TEST_F(AtspiDesktopTest, aMessagingTimeOutGoesWithTheThreadAndTheActionThatHeldIt) {
    std::thread([&] { accessibility.setMessagingTimeout(*button, 600); }).join();
    { AccessibilityMessagingTimeout held(accessibility, *button, 600); }
    StoppedProgram stopped(fixture->pid());
    // With the usual time-out the read gives up; with the held one it would
    // wait until the program continues, and then succeed.
    EXPECT_FALSE(accessibility.copyAttributeValue(*button, "AXRole").succeeded());
}

}  // namespace
}  // namespace velmo::linux_desktop
