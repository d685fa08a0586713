// Pressing and selecting observed elements, on the fake desktop.

#include "element_action_fixture.h"
#include "observation/accessibility_readers.h"
#include "protocol/json_text.h"

namespace velmo {
namespace {

using Case = VelmoComputerUseError::Case;
const std::string foregroundRequired = "This control requires explicit foreground input. No app was activated or global event sent.";

// Calls ElementActionExecutor directly on a fake desktop, which records performed actions,
// activations and mouse events. What lies under the pointer is set through hitElement, not worked
// out from the frames, so a test states it before a click that is hit-tested. Several tests call
// SetUp() again to start a further case from a fresh desktop.
class ElementClickTest : public testing::ElementActionTest {
protected:
    void SetUp() override {
        ElementActionTest::SetUp();
        // The elements differ in what the tests need: Save can be pressed and has no selected
        // state, Tab is already selected, Label offers no action, and Name offers AXConfirm but no
        // AXPress.
        save = addFramed(window, "AXButton", "Save", {100, 100, 80, 30}, {"AXPress"});
        tab = addFramed(window, "AXRadioButton", "Tab", {300, 100, 60, 20}, {"AXPress"}, {{"AXSelected", true}});
        label = addFramed(window, "AXStaticText", "Label", {100, 200, 100, 20});
        name = addFramed(window, "AXTextField", "Name", {100, 300, 200, 24}, {"AXConfirm"}, {{"AXEnabled", true}, {"AXFocused", false}});
        popover = addFramed(window, "AXGroup", "Popover", {90, 290, 300, 100});
        // Comes last so that the observation contains the elements above. A test that adds another
        // one has to observe again.
        observe();
    }

    // Sets the expected process besides the mode, because the mouse path checks what lies under
    // the pointer when it knows which process to expect.
    ElementClickPayload foreground(const std::string& title) const {
        auto payload = payloadFor<ElementClickPayload>(title);
        payload.executionMode = "foreground";
        payload.expectedTargetPid = editorPid;
        return payload;
    }

    std::vector<MouseEvent> mouse() const { return desktop.events->mouseEvents(); }

    AXElement save, tab, label, name, popover;
};

TEST_F(ElementClickTest, aPressableElementIsPressedInTheBackgroundAndReportedAfterThePress) {
    ElementActionResult result = ElementActionExecutor::clickElement(payloadFor<ElementClickPayload>("Save"));
    EXPECT_EQ(result.strategy, "ax_press");
    EXPECT_EQ(result.delivery, "delivered_unverified");
    EXPECT_EQ(result.elementId, idOf("Save"));
    EXPECT_EQ(result.windowSignature, "Editor|org.example.editor|Doc|pid=4242");
    EXPECT_EQ(result.axElement, "role=AXButton; label=Save");
    EXPECT_EQ(result.targetSummary, result.axElement);
    EXPECT_EQ(result.frame, (BoundaryRect{100, 100, 80, 30}));
    EXPECT_EQ(result.axTrust, "trusted");
    // Two separate statements: verified is true here although the delivery is reported as
    // unverified.
    EXPECT_TRUE(result.verified);
    EXPECT_FALSE(result.alreadySatisfied);
    EXPECT_FALSE(result.blockerCode.has_value());
    // Compares the complete list, so a second press or one on another element would fail as well.
    EXPECT_EQ(accessibility().performedActions(), (std::vector<std::pair<AXElement, std::string>>{{save, "AXPress"}}));
    EXPECT_TRUE(desktop.workspace->activations().empty());
    EXPECT_TRUE(mouse().empty());
}

TEST_F(ElementClickTest, selectingASelectedElementSendsNothingWhileClickingItPresses) {
    ElementActionResult selected = ElementActionExecutor::selectElement(payloadFor<ElementClickPayload>("Tab"));
    EXPECT_EQ(selected.strategy, "ax_already_selected");
    EXPECT_EQ(selected.delivery, "not_delivered");
    EXPECT_TRUE(selected.alreadySatisfied);
    // Checked before the click below, while the record must still be empty.
    expectNothingSent();

    EXPECT_EQ(ElementActionExecutor::clickElement(payloadFor<ElementClickPayload>("Tab")).strategy, "ax_press");
    // Save had no selected attribute; with an explicit false, selecting it has something to do and
    // must press.
    accessibility().setAttribute(save, "AXSelected", false);
    EXPECT_EQ(ElementActionExecutor::selectElement(payloadFor<ElementClickPayload>("Save")).strategy, "ax_press");
    // The two presses are the click on Tab and the selection of Save. The first selection added
    // none.
    EXPECT_EQ(accessibility().performedActions().size(), 2u);
}

TEST_F(ElementClickTest, anElementWithoutPressNeedsForegroundModeAndIsThenClickedAtItsCentre) {
    expectError([&] { ElementActionExecutor::clickElement(payloadFor<ElementClickPayload>("Label")); }, Case::foregroundRequired, foregroundRequired);
    expectNothingSent();

    // The lookup under the pointer now finds the label itself, so the foreground click is not
    // taken for intercepted.
    hitElement = label;
    ElementActionResult result = ElementActionExecutor::clickElement(foreground("Label"));
    EXPECT_EQ(result.strategy, "cg_event_inside_boundary");
    EXPECT_EQ(desktop.workspace->activations(), std::vector<pid_t>{editorPid});
    ASSERT_EQ(mouse().size(), 3u);
    EXPECT_EQ(mouse()[0].type, MouseEventType::mouseMoved);
    EXPECT_EQ(mouse()[1].type, MouseEventType::leftMouseDown);
    EXPECT_EQ(mouse()[2].type, MouseEventType::leftMouseUp);
    // The centre of the label's frame: 100 + 100 / 2 = 150 and 200 + 20 / 2 = 210, for the move as
    // well as for button down and up.
    for (const auto& event : mouse()) EXPECT_EQ(event.point, (Point{150, 210}));
    EXPECT_EQ(mouse()[1].clickState, 1);
}

TEST_F(ElementClickTest, aCellOfATableThatBuildsItsCellsOnDemandIsClickedWhereTheHitTestAnswersANewObjectAtItsPlace) {
    AXElement table = addFramed(window, "AXTable", "Sheet 1", {400, 300, 300, 200});
    AXElement b2 = addFramed(table, "AXCell", "B2", {500, 320, 100, 20});
    AXElement c5 = addFramed(table, "AXCell", "C5", {600, 400, 100, 20});
    accessibility().setBuildsChildrenOnDemand(table);
    observe();
    auto payload = foreground("B2");
    payload.activationStrategy = "element_mouse_click";

    // A new object for another cell under the point is another control.
    hitElement = accessibility().freshObject(c5);
    expectError([&] { ElementActionExecutor::clickElement(payload); }, Case::targetIntercepted,
                "A different control covers the observed AX element; no global input was sent.");
    EXPECT_TRUE(mouse().empty());

    hitElement = accessibility().freshObject(b2);
    ElementActionResult result = ElementActionExecutor::clickElement(payload);
    EXPECT_EQ(result.strategy, "element_mouse_click");
    ASSERT_EQ(mouse().size(), 3u);
    for (const auto& event : mouse()) EXPECT_EQ(event.point, (Point{550, 330}));
}

// One click on Save: the status its press returns, the requested mode and strategy, and the
// outcome. For a successful click errorCase and message are not looked at.
struct PressCase {
    const char* name;
    AXStatus pressStatus;
    std::optional<std::string> mode;
    std::optional<std::string> activationStrategy;
    std::string strategy;  // empty when the click is refused
    Case errorCase;
    std::string message;
    std::size_t mouseEvents;
};

TEST_F(ElementClickTest, thePressOutcomeDecidesWhetherTheMouseMayFollow) {
    const std::string unknown = "AX press outcome is unknown (status=-25204); no mouse retry was sent.";
    // The mouse may follow only a press that was not supported and so had no effect. After
    // cannotComplete the press may have happened, and a click on top could trigger the button
    // twice, so even foreground mode sends nothing.
    const std::vector<PressCase> cases{
        {"unsupported press, foreground", AXStatus::actionUnsupported, "foreground", std::nullopt, "cg_event_inside_boundary", {}, "", 3},
        {"unsupported press, background", AXStatus::actionUnsupported, std::nullopt, std::nullopt, "", Case::foregroundRequired, foregroundRequired, 0},
        {"unknown outcome, foreground", AXStatus::cannotComplete, "foreground", std::nullopt, "", Case::osEventFailed, unknown, 0},
        {"unknown outcome, background", AXStatus::cannotComplete, "background", std::nullopt, "", Case::osEventFailed, unknown, 0},
        {"mouse chosen, foreground", AXStatus::success, "foreground", "element_mouse_click", "element_mouse_click", {}, "", 3},
        {"mouse chosen, background", AXStatus::success, "background", "element_mouse_click", "", Case::foregroundRequired, foregroundRequired, 0},
        {"process-targeted, background", AXStatus::success, "background", "process_targeted_mouse_click", "", Case::foregroundRequired,
         "Process-targeted mouse clicks can activate the target app; no background click was sent. Use AX Press or explicit foreground input.", 0},
        {"process-targeted, mode absent", AXStatus::success, std::nullopt, "process_targeted_mouse_click", "ax_press", {}, "", 0},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // A fresh desktop for each case; otherwise mouse events, activations and the press status
        // set below would carry over into the next.
        SetUp();
        hitElement = save;
        if (testCase.pressStatus != AXStatus::success) accessibility().setActionStatus(save, "AXPress", testCase.pressStatus);
        auto payload = foreground("Save");
        // Overrides the foreground mode that foreground() filled in, also with an absent mode.
        payload.executionMode = testCase.mode;
        payload.activationStrategy = testCase.activationStrategy;
        if (testCase.strategy.empty()) {
            expectError([&] { ElementActionExecutor::clickElement(payload); }, testCase.errorCase, testCase.message);
        } else {
            EXPECT_EQ(ElementActionExecutor::clickElement(payload).strategy, testCase.strategy);
        }
        EXPECT_EQ(mouse().size(), testCase.mouseEvents);
        // The target application is activated exactly when mouse events are sent; a press or a
        // refusal leaves the front application alone.
        EXPECT_EQ(desktop.workspace->activations().empty(), testCase.mouseEvents == 0);
        // The foreground lock must be free after each case, whether the click succeeded or was
        // refused, or the next foreground action would find it busy.
        EXPECT_TRUE(ForegroundInputCoordinator::acquire(lockPath(), 1.0).held());
    }
}

TEST_F(ElementClickTest, aMenuBarItemWhosePressOpensNoMenuIsClickedWithThePointerWhereInputIsAllowed) {
    // openBefore is the item's selected state before the press, and opensOnPress says whether the
    // press turns it on. An item that was open is expected to close, so a menu that is not open
    // afterwards is no reason for a mouse click.
    struct MenuCase {
        const char* name;
        bool opensOnPress;
        bool openBefore;
        std::optional<std::string> mode;
        std::string strategy;  // empty: refused as foreground-required
        std::size_t mouseEvents;
    };
    const std::vector<MenuCase> cases{
        {"opens on its press", true, false, std::nullopt, "ax_press", 0},
        {"already open: the press closes it", false, true, std::nullopt, "ax_press", 0},
        {"stays closed, foreground", false, false, "foreground", "cg_event_inside_boundary", 3},
        {"stays closed, background", false, false, "background", "", 0},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        SetUp();
        AXElement file = addFramed(window, "AXMenuBarItem", "File", {10, 10, 40, 20}, {"AXPress"}, {{"AXSelected", testCase.openBefore}});
        // The File item was added after SetUp() had observed, so it needs an observation of its
        // own before a payload can be built.
        observe();
        hitElement = file;
        // Plays the application's part: the item turns selected at a read that follows the press,
        // not before, so the executor sees the menu open as a result of its press.
        accessibility().setReadHook([&] {
            if (testCase.opensOnPress && !accessibility().performedActions().empty()) accessibility().setAttribute(file, "AXSelected", true);
        });
        auto payload = foreground("File");
        payload.executionMode = testCase.mode;
        if (testCase.strategy.empty()) {
            expectError([&] { ElementActionExecutor::clickElement(payload); }, Case::foregroundRequired, foregroundRequired);
        } else {
            EXPECT_EQ(ElementActionExecutor::clickElement(payload).strategy, testCase.strategy);
        }
        EXPECT_EQ(accessibility().performedActions().size(), 1u) << "pressed once, never twice";
        EXPECT_EQ(mouse().size(), testCase.mouseEvents);
        // The hook refers to this round's variables, so it has to be removed before they go out of
        // scope.
        accessibility().setReadHook({});
    }
}

// Qt's menu-bar items offer no press: the pointer opens their menus, except
// while a modal dialog of the application (VLC's first-run dialog) takes
// every input, which the toolkit says by no state of the window.
TEST_F(ElementClickTest, aClickThatOpensNoMenuIsRefusedNamingTheWindowThatHoldsTheInput) {
    struct MenuCase {
        const char* name;
        bool opensOnClick;
        bool dialogActive;
        std::string strategy;  // empty: refused
        Case errorCase;
        std::string message;
    };
    const std::vector<MenuCase> cases{
        {"opens on the click", true, false, "cg_event_inside_boundary", {}, ""},
        {"opens on the click beside an active dialog", true, true, "cg_event_inside_boundary", {}, ""},
        {"stays closed behind an active dialog", false, true, "", Case::targetIntercepted,
         "The menu did not open: the application's window \"Privacy Policy\" holds the input. Close or answer it first."},
        {"stays closed in the active window", false, false, "", Case::osEventFailed, "The menu did not open after the pointer clicked its menu-bar item."},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        SetUp();
        AXElement help = addFramed(window, "AXMenuBarItem", "Help", {10, 10, 40, 20}, {"AXShowMenu"}, {{"AXSelected", false}});
        accessibility().setClosedMenu(help, true);
        AXElement dialog = addWindow("Privacy Policy", {{"AXPosition", Point{100, 100}}, {"AXSize", Size{300, 200}}});
        observe();
        // The dialog opened after the observation, as the first-run dialog does.
        accessibility().setAttribute(accessibility().applicationElement(editorPid), "AXFocusedWindow", testCase.dialogActive ? dialog : window);
        hitElement = help;
        accessibility().setReadHook([&] {
            if (testCase.opensOnClick && !mouse().empty()) accessibility().setAttribute(help, "AXSelected", true);
        });
        auto payload = foreground("Help");
        if (testCase.strategy.empty()) {
            expectError([&] { ElementActionExecutor::clickElement(payload); }, testCase.errorCase, testCase.message);
        } else {
            EXPECT_EQ(ElementActionExecutor::clickElement(payload).strategy, testCase.strategy);
        }
        EXPECT_EQ(mouse().size(), 3u) << "clicked once, never again";
        accessibility().setReadHook({});
    }
}

TEST_F(ElementClickTest, aCoveredTextFieldIsFocusedInsteadOfClickedAndACoveredButtonIsRefused) {
    hitElement = popover;
    auto field = foreground("Name");
    field.activationStrategy = "element_mouse_click";
    ElementActionResult result = ElementActionExecutor::clickElement(field);
    // The covered field gets the keyboard focus through its AXFocused attribute, which SetUp()
    // left false, so no pointer event has to pass through the popover.
    EXPECT_EQ(result.strategy, "ax_focus_covered_text_field");
    EXPECT_EQ(axBoolAttribute(name, "AXFocused"), true);
    EXPECT_TRUE(mouse().empty());

    auto button = foreground("Save");
    button.activationStrategy = "element_mouse_click";
    // The popover's frame does not reach Save; hitElement still names it as the element under the
    // pointer, and a button has no focus path to fall back on.
    expectError([&] { ElementActionExecutor::clickElement(button); }, Case::targetIntercepted,
                "A different control covers the observed AX element; no global input was sent.");
    EXPECT_TRUE(mouse().empty());
}

// The press's time-out covers the press and what is read of the element
// after it, and goes with the request: the next request to the same
// application waits the usual time.
TEST_F(ElementClickTest, thePressTimeOutIsHeldForTheActionAndReleasedAfterIt) {
    hitElement = popover;
    auto coveredField = foreground("Name");
    coveredField.activationStrategy = "element_mouse_click";
    struct Click {
        const char* name;
        ElementClickPayload payload;
        AXElement element;
    };
    // Two routes that hold the time-out: a press on Save, and the focusing of a covered field,
    // which performs no press.
    for (const auto& testCase : {Click{"press", payloadFor<ElementClickPayload>("Save"), save}, Click{"covered field", coveredField, name}}) {
        SCOPED_TRACE(testCase.name);
        std::vector<std::pair<AXElement, double>> heldDuringReads;
        // Held time-outs can be seen only while the action runs, so they are collected at each
        // read it makes.
        accessibility().setReadHook([&] {
            for (const auto& held : accessibility().heldMessagingTimeouts()) heldDuringReads.push_back(held);
        });
        ElementActionExecutor::clickElement(testCase.payload);
        accessibility().setReadHook({});
        // At least one read must have happened while the acted-on element held a time-out of 1.0;
        // after the action none may be left on any element.
        EXPECT_NE(std::find(heldDuringReads.begin(), heldDuringReads.end(), std::pair<AXElement, double>{testCase.element, 1.0}), heldDuringReads.end());
        EXPECT_TRUE(accessibility().heldMessagingTimeouts().empty());
    }
}

TEST_F(ElementClickTest, theMousePathRechecksAfterActivationAndSendsNothingWhenTheDesktopChanged) {
    hitElement = label;
    // The activation is requested but does not bring the editor to the front, where process 1
    // stays. The check after the activation must notice this before the first mouse event.
    desktop.workspace->setActivationFronts(false);
    desktop.workspace->setFrontmost(1);
    expectError([&] { ElementActionExecutor::clickElement(foreground("Label")); }, Case::targetIntercepted,
                "Foreground input target changed; no further input was sent.");
    EXPECT_EQ(desktop.workspace->activations(), std::vector<pid_t>{editorPid});
    EXPECT_TRUE(mouse().empty());

    SetUp();
    hitElement = label;
    // The label moves during activation, from x = 100 to x = 790, so that with its width of 100 it
    // would reach to 890. Only a frame read again after the activation shows this; the observed
    // one would still pass.
    desktop.workspace->setActivationHook([this](pid_t) { accessibility().setAttribute(label, "AXPosition", Point{790, 200}); });
    expectError([&] { ElementActionExecutor::clickElement(foreground("Label")); }, Case::invalidArgument,
                "Element frame is outside the confirmed Computer Use hot zone.");
    EXPECT_TRUE(mouse().empty());

    SetUp();
    hitElement = label;
    // Holding the lock in a variable keeps it taken while the click is tried. The click must be
    // refused before the activation, so that a busy desktop is not disturbed.
    auto other = ForegroundInputCoordinator::acquire(lockPath(), 1.0);
    expectError([&] { ElementActionExecutor::clickElement(foreground("Label")); }, Case::foregroundInputBusy,
                "Another Velmo operation owns foreground input; retry after it completes.");
    EXPECT_TRUE(desktop.workspace->activations().empty());
    EXPECT_TRUE(mouse().empty());
}

TEST_F(ElementClickTest, withoutAnExpectedPidTheMousePathClicksWithoutAHitTest) {
    auto payload = foreground("Label");
    // Without an expected process there is nothing to compare the element under the pointer with,
    // so the click goes ahead even though hitElement is empty.
    payload.expectedTargetPid.reset();
    hitElement.reset();  // a lookup would fail
    EXPECT_EQ(ElementActionExecutor::clickElement(payload).strategy, "cg_event_inside_boundary");
    EXPECT_EQ(mouse().size(), 3u);
}

TEST_F(ElementClickTest, aMouseEventThatCannotBeCreatedFailsTheClick) {
    // Lets the click pass the hit test, so that the failure comes from creating the event and not
    // from an interception.
    hitElement = label;
    desktop.events->failMouseEventsFrom(1);
    expectError([&] { ElementActionExecutor::clickElement(foreground("Label")); }, Case::osEventFailed,
                "Failed to create CG mouse events for element fallback.");
}

}  // namespace
}  // namespace velmo
