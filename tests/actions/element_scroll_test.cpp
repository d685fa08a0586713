// Scrolling observed elements, on the fake desktop.

#include "element_action_fixture.h"

namespace velmo {
namespace {

using Case = VelmoComputerUseError::Case;

// Checks how a scroll request on an observed element becomes named accessibility actions, against
// a fake desktop that records what was sent. The fixture puts two scroll areas in the window and
// observes them; a test then builds a payload by title, hands it to ElementActionExecutor and
// compares the recorded actions or the error. Elements have to be in place before observe(), so
// the zone test observes again after adding its own. Loops call SetUp() for each case because they
// compare the whole action record, which must start empty.
class ElementScrollTest : public testing::ElementActionTest {
protected:
    void SetUp() override {
        ElementActionTest::SetUp();
        list = addFramed(window, "AXScrollArea", "Rows", {0, 100, 400, 400}, {"AXScrollUp", "AXScrollDown", "AXScrollLeft", "AXScrollRight"});
        // Offers paging down but no plain AXScrollDown, so a "down" request finds a near match
        // that must not be used in its place.
        pager = addFramed(window, "AXScrollArea", "Pages", {400, 100, 400, 400}, {"AXScrollDownByPage"});
        observe();
    }

    // Leaving out pages asks for a single scroll, as the count table below shows for nullopt.
    ElementScrollPayload scroll(const std::string& title, const std::string& direction, std::optional<double> pages = std::nullopt) const {
        auto payload = payloadFor<ElementScrollPayload>(title);
        payload.direction = direction;
        payload.pages = pages;
        return payload;
    }

    // Keeps order and repeats but drops the element, so a test learns how often each action ran,
    // not on which element.
    std::vector<std::string> performed() {
        std::vector<std::string> names;
        for (const auto& [element, action] : accessibility().performedActions()) names.push_back(action);
        return names;
    }

    AXElement list, pager;
};

TEST(ElementScrollRules, directionsAndPageCounts) {
    // Letter case is ignored, and an unknown or empty direction falls back to down instead of
    // failing.
    const std::vector<std::pair<std::string, std::string_view>> directions{
        {"UP", "AXScrollUp"}, {"left", "AXScrollLeft"}, {"Right", "AXScrollRight"}, {"down", "AXScrollDown"}, {"north", "AXScrollDown"}, {"", "AXScrollDown"},
    };
    for (const auto& [direction, action] : directions) EXPECT_EQ(ElementActionExecutor::scrollActionName(direction), action) << direction;
    // Counts round to the nearest whole number with halves going up, then stay within 1 to 4: 2.5
    // gives 3, 0.4 rounds to 0 and is raised to 1, 7.0 is cut to 4. 1e300 does not fit an int, so
    // the limit has to apply before the conversion.
    const std::vector<std::pair<std::optional<double>, int>> counts{
        {std::nullopt, 1}, {0.0, 1}, {0.4, 1}, {-3.0, 1}, {1.5, 2}, {2.5, 3}, {3.49, 3}, {4.4, 4}, {7.0, 4}, {1e300, 4},
    };
    for (const auto& [pages, count] : counts) EXPECT_EQ(ElementActionExecutor::scrollCount(pages), count) << pages.value_or(-1);
}

TEST_F(ElementScrollTest, scrollsByTheAccessibilityActionInEitherModeWithoutInputOrActivation) {
    for (std::optional<std::string> mode : {std::optional<std::string>{}, std::optional<std::string>{"background"}, std::optional<std::string>{"foreground"}}) {
        SetUp();
        auto payload = scroll("Rows", "up", 2.5);
        payload.executionMode = mode;
        ElementActionResult result = ElementActionExecutor::scrollElement(payload);
        EXPECT_EQ(result.strategy, "ax_scroll");
        EXPECT_EQ(result.delivery, "delivered_unverified");
        EXPECT_EQ(performed(), (std::vector<std::string>{"AXScrollUp", "AXScrollUp", "AXScrollUp"}));
        EXPECT_TRUE(desktop.workspace->activations().empty());
        EXPECT_TRUE(desktop.events->mouseEvents().empty());
    }
}

TEST_F(ElementScrollTest, anElementWithoutTheExactScrollActionOrAFailingScrollIsAnError) {
    expectError([&] { ElementActionExecutor::scrollElement(scroll("Pages", "down")); }, Case::osEventFailed,
                "Element does not support AX scroll action AXScrollDown.");
    expectNothingSent();

    // Four scrolls are asked for, but the failure ends the run with two on record; nothing is
    // scrolled back.
    accessibility().failActionFrom(list, "AXScrollDown", 2, AXStatus::cannotComplete);
    expectError([&] { ElementActionExecutor::scrollElement(scroll("Rows", "down", 4)); }, Case::osEventFailed, "AX scroll failed with status=-25204.");
    EXPECT_EQ(performed(), (std::vector<std::string>{"AXScrollDown", "AXScrollDown"})) << "the first two scrolls stay done";
}

// A page's list, far taller than its window, is judged by what shows of it:
// its frame clipped by the page, any scroll area, and the window, but not by
// an ordinary group, which draws its children where they are.
TEST_F(ElementScrollTest, theZoneIsJudgedByTheVisiblePartClippedByScrollingAncestors) {
    struct ZoneCase {
        std::string name;
        std::string holderRole;
        BoundaryRect listFrame;
        BoundaryRect boundary;
        bool accepted;
    };
    // Rectangles are x, y, width, height, and the holder spans y 100 to 500. In the first case the
    // list spans 200 to 4000, shows 200 to 500 and so fits a zone ending at 600; a zone ending at
    // 300 cuts it off. With a group as holder the window alone clips: 600 is accepted and 520
    // refused, so the visible part ends between them.
    const std::vector<ZoneCase> cases{
        {"runs far below the page", "AXWebArea", {0, 200, 800, 3800}, {0, 0, 800, 600}, true},
        {"scrolled, starts far above", "AXWebArea", {0, -2000, 800, 3800}, {0, 0, 800, 600}, true},
        {"in a scroll area", "AXScrollArea", {0, 200, 800, 3800}, {0, 100, 800, 400}, true},
        {"what shows leaves the zone", "AXWebArea", {0, 200, 800, 3800}, {0, 0, 800, 300}, false},
        {"scrolled wholly out of the page", "AXWebArea", {0, -4000, 800, 3800}, {0, 0, 800, 600}, false},
        {"a group does not clip", "AXGroup", {0, 200, 800, 3800}, {0, 0, 800, 600}, true},  // the window still does
        {"a group does not clip the zone", "AXGroup", {0, 200, 800, 3800}, {0, 0, 800, 520}, false},
    };
    for (const auto& zone : cases) {
        SCOPED_TRACE(zone.name);
        SetUp();
        AXElement holder = addFramed(window, zone.holderRole, "Holder", {0, 100, 800, 400});
        addFramed(holder, "AXList", "Long rows", zone.listFrame, {"AXScrollDown"});
        observe();
        auto payload = scroll("Long rows", "down");
        payload.boundary = zone.boundary;
        if (zone.accepted) {
            EXPECT_EQ(ElementActionExecutor::scrollElement(payload).strategy, "ax_scroll");
            EXPECT_EQ(performed(), std::vector<std::string>{"AXScrollDown"});
        } else {
            // The zone is checked before the first action, so a refusal leaves the element
            // unscrolled.
            expectError([&] { ElementActionExecutor::scrollElement(payload); }, Case::invalidArgument,
                        "Element frame is outside the confirmed Computer Use hot zone.");
            expectNothingSent();
        }
    }
}

}  // namespace
}  // namespace velmo
