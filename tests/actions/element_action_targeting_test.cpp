// The checks every element action makes before anything reaches the
// target, on the fake desktop.

#include "actions/element_action_targeting.h"
#include "element_action_fixture.h"

namespace velmo {
namespace {

using Case = VelmoComputerUseError::Case;

// Checks when a click or a scroll is refused and when it goes through, by changing conditions
// between an observation and the action. SetUp adds a Save button and observes it, so a payload
// for it is valid until a test alters the payload or the desktop. Tests that add elements have to
// observe again. Tests that run several actions either call SetUp again for a fresh desktop or
// compare event counts before and after. Messages are compared in full, which shows which check
// answered when two conditions fail at once.
class ElementActionTargetingTest : public testing::ElementActionTest {
protected:
    void SetUp() override {
        ElementActionTest::SetUp();
        save = addFramed(window, "AXButton", "Save", {100, 100, 80, 30}, {"AXPress"});
        observe();
    }
    AXElement save;
};

// The change is applied after a valid payload has been built. It can edit that payload or, through
// a captured this, the desktop behind it.
struct RefusalCase {
    const char* name;
    std::function<void(ElementClickPayload&)> change;
    Case errorCase;
    std::string message;
};

TEST_F(ElementActionTargetingTest, everyRefusalComesBeforeAnythingIsSent) {
    const std::string expired = "AX observation expired or belongs to another helper; observe again before acting.";
    const std::string outside = "Element frame is outside the confirmed Computer Use hot zone.";
    // The first case also breaks the state id, so its message shows that the execution mode is
    // checked earlier. An age of 31 seconds is one past the limit. Save spans x from 100 to 180,
    // so a boundary 79 wide ends at 179 and leaves one point out; a boundary starting at y 101
    // misses the top row at 100. The rebuilt element shows that an equal path, role and label do
    // not make it the same element.
    const std::vector<RefusalCase> cases{
        {"execution mode in capitals", [](auto& payload) { payload.executionMode = "Foreground"; payload.stateId = "unknown"; },
         Case::invalidArgument, "executionMode must be background or foreground."},
        {"no such application", [](auto& payload) { payload.appName = "Viewer"; }, Case::invalidArgument, "app_not_found"},
        {"31 seconds later", [this](auto&) { desktop.clock->advance(31); }, Case::staleElement, expired},
        {"signature in another letter case", [](auto& payload) { payload.expectedWindowSignature = "editor|org.example.editor|Doc|pid=4242"; },
         Case::staleElement, expired},
        {"window retitled", [this](auto&) { accessibility().setAttribute(window, "AXTitle", std::string("Doc 2")); },
         Case::targetIntercepted, "Target state changed before element action."},
        {"element relabelled", [this](auto&) { accessibility().setAttribute(save, "AXTitle", std::string("Save As")); },
         Case::staleElement, "Element id no longer resolves in the current app state."},
        {"element rebuilt with the same path, role and label", [this](auto&) { accessibility().replaceElement(save); },
         Case::staleElement, "Element id no longer resolves in the current app state."},
        {"frame one point wider than the boundary", [](auto& payload) { payload.boundary = {100, 100, 79, 30}; }, Case::invalidArgument, outside},
        {"frame one point above the boundary", [](auto& payload) { payload.boundary = {100, 101, 80, 30}; }, Case::invalidArgument, outside},
        {"unreadable frame", [this](auto&) { accessibility().failAttribute(save, "AXPosition", AXStatus::cannotComplete); },
         Case::invalidArgument, outside},
    };
    for (const auto& refusal : cases) {
        SCOPED_TRACE(refusal.name);
        // Starts over so that a retitled window or an advanced clock does not carry into the next
        // case. The lambdas hold this rather than a copy of save, so they act on the button made
        // here.
        SetUp();
        // Must follow SetUp, since the state id has to belong to the newest observation.
        auto payload = payloadFor<ElementClickPayload>("Save");
        refusal.change(payload);
        expectError([&] { ElementActionExecutor::clickElement(payload); }, refusal.errorCase, refusal.message);
        expectNothingSent();
    }
}

TEST_F(ElementActionTargetingTest, anElementOfAnotherProcessIsIntercepted_ClickChecksThePidFirst_ScrollTheFrame) {
    // Done after the observation, so the button was seen under pid 4242 and reports 999 when the
    // action looks at it.
    accessibility().setPid(save, 999);
    const std::string intercepted = "Click eventPoint was intercepted by pid=999, expected pid=4242. role=AXButton; label=Save";
    auto click = payloadFor<ElementClickPayload>("Save");
    click.expectedTargetPid = editorPid;
    click.boundary = {0, 0, 1, 1};  // outside too, but a click checks the pid first
    expectError([&] { ElementActionExecutor::clickElement(click); }, Case::targetIntercepted, intercepted);

    auto scroll = payloadFor<ElementScrollPayload>("Save");
    scroll.expectedTargetPid = editorPid;
    scroll.boundary = {0, 0, 1, 1};
    // Both conditions fail here as well, but a scroll reports the frame. Once the boundary is
    // widened below, the same payload reaches the pid check and gets the same message as the
    // click.
    expectError([&] { ElementActionExecutor::scrollElement(scroll); }, Case::invalidArgument, "Element frame is outside the confirmed Computer Use hot zone.");
    scroll.boundary = {0, 0, 800, 600};
    expectError([&] { ElementActionExecutor::scrollElement(scroll); }, Case::targetIntercepted, intercepted);

    // Without an expected pid the element's own pid is not compared.
    click.expectedTargetPid.reset();
    // Restored as well, because the frame is still checked when the pid is not.
    click.boundary = {0, 0, 800, 600};
    EXPECT_EQ(ElementActionExecutor::clickElement(click).strategy, "ax_press");
}

TEST_F(ElementActionTargetingTest, aFrameTouchingTheBoundaryPassesAndThirtySecondsIsStillFresh) {
    // SetUp has already observed, so the observation is exactly 30 seconds old when the click
    // comes.
    desktop.clock->advance(30);
    auto payload = payloadFor<ElementClickPayload>("Save");
    // Equal to the button's own frame, so all four edges coincide: 100 + 80 = 180 across and 100 +
    // 30 = 130 down. The containment test therefore includes the edges.
    payload.boundary = {100, 100, 80, 30};
    EXPECT_EQ(ElementActionExecutor::clickElement(payload).strategy, "ax_press");
}

TEST_F(ElementActionTargetingTest, theHitTestAcceptsTheTargetUpToTheFifteenthAncestorOfTheHitElement) {
    AXElement group = addFramed(window, "AXGroup", "Group", {300, 300, 100, 100});
    std::vector<AXElement> chain{group};
    // chain[0] is the group and chain[n] lies n levels below it, so walking up from chain[15]
    // reaches the group after 15 steps and from chain[16] after 16.
    for (int level = 1; level <= 16; ++level) chain.push_back(accessibility().addElement(chain.back(), {{"AXRole", std::string("AXGroup")}}));
    // The group was added after SetUp's observation and has no id before this one.
    observe();
    auto payload = payloadFor<ElementClickPayload>("Group");
    // The clicks above succeed with ax_press. This one asks for real mouse events, the path on
    // which the hit test decides whether the point belongs to the target.
    payload.executionMode = "foreground";
    payload.activationStrategy = "element_mouse_click";
    payload.expectedTargetPid = editorPid;

    hitElement = chain[15];  // the group is its 15th ancestor
    EXPECT_EQ(ElementActionExecutor::clickElement(payload).strategy, "element_mouse_click");

    // The accepted click left mouse events behind. A fresh desktop lets the check below demand
    // that there are none.
    SetUp();
    group = addFramed(window, "AXGroup", "Group", {300, 300, 100, 100});
    chain = {group};
    for (int level = 1; level <= 16; ++level) chain.push_back(accessibility().addElement(chain.back(), {{"AXRole", std::string("AXGroup")}}));
    observe();
    payload = payloadFor<ElementClickPayload>("Group");
    payload.executionMode = "foreground";
    payload.activationStrategy = "element_mouse_click";
    payload.expectedTargetPid = editorPid;
    hitElement = chain[16];  // now the 16th
    expectError([&] { ElementActionExecutor::clickElement(payload); }, Case::targetIntercepted,
                "A different control covers the observed AX element; no global input was sent.");
    EXPECT_TRUE(desktop.events->mouseEvents().empty());

    // With no element set, the fixture's hit test answers cannotComplete, and the message carries
    // that status as a number. A failed lookup counts as a refusal, not as permission to click.
    hitElement.reset();  // the lookup itself fails
    expectError([&] { ElementActionExecutor::clickElement(payload); }, Case::targetIntercepted, "hit_test_failed: AX lookup failed status=-25204");
    EXPECT_TRUE(desktop.events->mouseEvents().empty());
}

TEST_F(ElementActionTargetingTest, theHitTestAcceptsTheViewThatDrawsTheTargetButNeverTheWindowOrASibling) {
    // Toolkits whose hit test stops at a container (a notebook, an item
    // view) answer with the target's view; the window says nothing.
    AXElement pane = addFramed(window, "AXGroup", "Pane", {300, 300, 300, 200});
    AXElement view = addFramed(pane, "AXTable", "Files", {300, 300, 300, 200});
    AXElement cell = addFramed(view, "AXCell", "beta.txt", {320, 320, 100, 80});
    AXElement sibling = addFramed(view, "AXCell", "gamma.txt", {440, 320, 100, 80});
    AXElement insideSibling = addFramed(sibling, "AXStaticText", "gamma label", {450, 330, 80, 20});
    struct HitCase {
        const char* name;
        AXElement hit;
        bool accepted;
    };
    // Accepted are the cell and its ancestors below the window. The window is an ancestor too but
    // is refused, because it would match any point in it.
    const std::vector<HitCase> cases{
        {"the cell itself", cell, true},          {"its view", view, true},        {"the pane around the view", pane, true},
        {"the window", window, false},            {"a sibling cell", sibling, false}, {"inside the sibling", insideSibling, false},
    };
    for (const auto& hitCase : cases) {
        SCOPED_TRACE(hitCase.name);
        // The desktop is shared by all cases, and accepted clicks leave events on it. A refusal is
        // therefore checked against this count and not against an empty log.
        const std::size_t eventsBefore = desktop.events->mouseEvents().size();
        observe();
        auto payload = payloadFor<ElementClickPayload>("beta.txt");
        payload.executionMode = "foreground";
        payload.activationStrategy = "element_mouse_click";
        payload.expectedTargetPid = editorPid;
        hitElement = hitCase.hit;
        if (hitCase.accepted) {
            EXPECT_EQ(ElementActionExecutor::clickElement(payload).strategy, "element_mouse_click");
        } else {
            expectError([&] { ElementActionExecutor::clickElement(payload); }, Case::targetIntercepted,
                        "A different control covers the observed AX element; no global input was sent.");
            EXPECT_EQ(desktop.events->mouseEvents().size(), eventsBefore);
        }
    }
}

TEST_F(ElementActionTargetingTest, theKeyboardEditableRolesAreTextRolesNotReadingDisabled) {
    // An empty role or enabled value stands for an attribute that could not be read.
    struct EditableCase {
        std::optional<std::string> role;
        std::optional<bool> enabled;
        bool editable;
    };
    // Enabled disqualifies a text role only when it reads false: AXTextArea with no value passes,
    // AXTextField with false does not. Role names are compared with their letter case, secure
    // fields are left out, and a missing role is refused even when enabled is true.
    const std::vector<EditableCase> cases{
        {"AXTextField", true, true},     {"AXTextArea", std::nullopt, true}, {"AXComboBox", true, true},   {"AXSearchField", true, true},
        {"AXTextField", false, false},   {"AXSecureTextField", true, false}, {"axtextfield", true, false}, {"AXButton", true, false},
        {std::nullopt, true, false},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(allowsKeyboardSetValueFallback(testCase.role, testCase.enabled), testCase.editable) << testCase.role.value_or("no role");
    }
}

}  // namespace
}  // namespace velmo
