// Setting the value of observed elements, on the fake desktop.

#include "actions/exact_decimal.h"
#include "element_action_fixture.h"
#include "observation/accessibility_readers.h"
#include "protocol/json_text.h"

namespace velmo {
namespace {

using Case = VelmoComputerUseError::Case;
using Attributes = fake::FakeAccessibility::Attributes;

// A control that refuses text and takes numbers, showing them as given.
AXStatus numbersOnly(const AXSettableValue& value, Attributes& attributes) {
    // Refusing text leaves the attributes untouched, so the control still shows its old value when
    // the executor tries again with a number.
    if (!std::holds_alternative<double>(value)) return AXStatus::attributeUnsupported;
    attributes["AXValue"] = std::get<double>(value);
    return AXStatus::success;
}

// With this setter a text field can be changed through the keyboard alone: foreground mode goes on
// to type, and other modes end in foregroundRequired.
AXStatus refuseEverything(const AXSettableValue&, Attributes&) { return AXStatus::cannotComplete; }
// Accepts the set and drops it, as a browser's page field does.
AXStatus acceptAndDrop(const AXSettableValue&, Attributes&) { return AXStatus::success; }

// Follows a value through the routes setElementValue can take: nothing to do, a text set, a
// numeric set, or typing in foreground mode. Each test picks the route by giving a control a
// setter that accepts, refuses, drops or rewrites the value, then checks the strategy, the
// delivery and the events sent. Setters and hooks belong to the current fake desktop, so they are
// installed again after a repeated SetUp().
class ElementSetValueTest : public testing::ElementActionTest {
protected:
    void SetUp() override {
        ElementActionTest::SetUp();
        // The three controls start with different kinds of value: text, a number that can equal a
        // request's text, and a checkbox that the keyboard fallback does not type into.
        field = addFramed(window, "AXTextField", "Name", {100, 100, 200, 24}, {}, {{"AXValue", std::string("old")}, {"AXEnabled", true}});
        slider = addFramed(window, "AXSlider", "Volume", {100, 200, 200, 20}, {}, {{"AXValue", 5.0}});
        check = addFramed(window, "AXCheckBox", "Wrap", {100, 300, 20, 20}, {"AXPress"}, {{"AXValue", 0.0}});
        observe();
    }

    // Builds a fresh payload on each call and leaves expectedTargetPid unset; tests that need that
    // pid fill in the payload themselves. Without a mode the executor may not type, as in
    // background mode.
    ElementActionResult set(const std::string& title, const std::string& value, std::optional<std::string> mode = std::nullopt) {
        auto payload = payloadFor<ElementSetValuePayload>(title);
        payload.value = value;
        payload.executionMode = std::move(mode);
        return ElementActionExecutor::setElementValue(payload);
    }

    // Typing into the field: select-all then each typed scalar replace or extend its text.
    void typeIntoField() {
        // Stands in for the application's reaction to keys. Key-up events are skipped so that a
        // character counts once, and the Command chord empties the text as typing over a selection
        // would. The field is written with setAttribute, which works even while its setter refuses
        // values, so the read-back finds what was typed.
        desktop.events->setKeyPostHook([this](const KeyEvent& event) {
            if (!event.keyDown) return;
            if (event.flags == commandModifierFlag) {
                typed.clear();
            } else {
                typed += event.text;
            }
            accessibility().setAttribute(field, "AXValue", typed);
        });
    }

    AXElement field, slider, check;
    // SetUp() does not clear this; the select-all at the start of the typing does.
    std::string typed;
};

TEST_F(ElementSetValueTest, aTextSetIsReadBackAndAValueAlreadyShownIsLeftAlone) {
    ElementActionResult result = set("Name", "new text");
    EXPECT_EQ(result.strategy, "ax_set_value");
    EXPECT_EQ(result.delivery, "delivered_verified");
    EXPECT_TRUE(result.verified);
    EXPECT_EQ(axStringAttribute(field, "AXValue"), "new text");

    // The field already shows the requested text, so the executor reports success without a second
    // set, and the record stays at one entry.
    ElementActionResult again = set("Name", "new text");
    EXPECT_EQ(again.strategy, "ax_value_already_set");
    EXPECT_EQ(again.delivery, "not_delivered");
    EXPECT_TRUE(again.alreadySatisfied);
    EXPECT_EQ(accessibility().attributeSets().size(), 1u);

    // A number shown as 5 counts as the text 5.
    EXPECT_EQ(set("Volume", "5").strategy, "ax_value_already_set");
    // The empty text is a value like any other through accessibility.
    EXPECT_EQ(set("Name", "").delivery, "delivered_verified");
}

TEST_F(ElementSetValueTest, aCellOfATableThatBuildsItsCellsOnDemandTakesItsValueThroughTheObjectItsTableHandsOutNow) {
    AXElement table = addFramed(window, "AXTable", "Sheet 1", {400, 300, 300, 200});
    addFramed(table, "AXCell", "A1", {400, 300, 100, 20}, {}, {{"AXValue", 0.0}});
    AXElement c5 = addFramed(table, "AXCell", "C5", {600, 400, 100, 20}, {}, {{"AXValue", 0.0}});
    accessibility().setSetter(c5, "AXValue", numbersOnly);
    accessibility().setBuildsChildrenOnDemand(table, 2);
    observe();
    ElementActionResult result = set("C5", "42");
    EXPECT_EQ(result.strategy, "ax_set_numeric_value");
    EXPECT_TRUE(result.verified);
    ASSERT_FALSE(accessibility().attributeSets().empty());
    EXPECT_EQ(accessibility().original(accessibility().attributeSets().back().element), c5);
    auto shown = accessibility().copyAttributeValue(c5, "AXValue");
    ASSERT_TRUE(shown.succeeded());
    EXPECT_EQ(std::get<double>(*shown.value), 42.0);
}

TEST_F(ElementSetValueTest, theSetTimeOutIsHeldForTheReadBackAndReleasedAfterIt) {
    std::vector<std::pair<AXElement, double>> heldDuringReads;
    // Runs while the executor reads attributes and notes which messaging timeouts are in force at
    // that moment; looking after the call would find them already released.
    accessibility().setReadHook([&] {
        for (const auto& held : accessibility().heldMessagingTimeouts()) heldDuringReads.push_back(held);
    });
    set("Name", "new text");
    // The hook refers to a local vector, so it is removed before that vector goes out of scope.
    accessibility().setReadHook({});
    // One matching read is enough here: the field must have been held at 1.0 second during some
    // read, and the next check shows that no hold outlives the call.
    EXPECT_NE(std::find(heldDuringReads.begin(), heldDuringReads.end(), std::pair<AXElement, double>{field, 1.0}), heldDuringReads.end());
    EXPECT_TRUE(accessibility().heldMessagingTimeouts().empty());
}

TEST_F(ElementSetValueTest, aReformattedValueIsDeliveredButNotVerifiedAfterFourReads) {
    // The setter reports success but stores "5.00" for "5". A text set is compared as text, so
    // equal numeric value does not count as verified.
    accessibility().setSetter(field, "AXValue", [](const AXSettableValue&, Attributes& attributes) {
        attributes["AXValue"] = std::string("5.00");
        return AXStatus::success;
    });
    double before = desktop.clock->monotonicNow();
    ElementActionResult result = set("Name", "5");
    EXPECT_EQ(result.strategy, "ax_set_value");
    EXPECT_FALSE(result.verified);
    EXPECT_EQ(result.blockerCode, "value_readback_mismatch");
    EXPECT_EQ(result.delivery, "delivered_unverified");
    // The fake clock moves only by the executor's own waiting, 0.24 seconds in total before it
    // gives up on a match. The tolerance covers floating-point error alone.
    EXPECT_NEAR(desktop.clock->monotonicNow() - before, 0.24, 1e-9);
}

TEST_F(ElementSetValueTest, aReadBackThatDiffersOnlyInWhiteSpaceIsAMismatch) {
    struct WhiteSpaceCase {
        std::string requested;
        std::string shown;
    };
    // The pairs cover a doubled space, a leading space, a trailing newline, a tab turned into a
    // space and a line feed turned into CR LF. Trimming or collapsing white space before the
    // comparison would wrongly verify some of them.
    const std::vector<WhiteSpaceCase> cases{
        {"two words", "two  words"}, {"trimmed", " trimmed"}, {"trimmed", "trimmed\n"}, {"tab\there", "tab here"}, {"line\nbreak", "line\r\nbreak"},
    };
    for (const auto& readBack : cases) {
        accessibility().setSetter(field, "AXValue", [&](const AXSettableValue&, Attributes& attributes) {
            attributes["AXValue"] = readBack.shown;
            return AXStatus::success;
        });
        ElementActionResult result = set("Name", readBack.requested);
        EXPECT_FALSE(result.verified) << readBack.shown;
        EXPECT_EQ(result.blockerCode, "value_readback_mismatch") << readBack.shown;
        // The set has changed the field, so the next round starts from a new observation of what
        // it now shows.
        observe();
    }
}

struct NumericCase {
    std::string request;
    std::optional<std::string> shown;  // what the control shows afterwards as text; none: the number set
    bool verified;
};

TEST_F(ElementSetValueTest, aControlThatRefusesTextTakesTheNumberAndVerifiesOnlyPlainEqualDecimals) {
    // The number that gets set and the proof that it arrived follow different rules. " 42 " and
    // "1e3" can be set as numbers but are not plain decimals, so they stay unverified. Shown text
    // is held to the same rule: "4.2e1" equals 42 but does not count, while "42.00" reduces to 42
    // and does.
    const std::vector<NumericCase> cases{
        {"42", std::nullopt, true},
        {"42.0", std::nullopt, true},
        {"-0.5", std::nullopt, true},
        {" 42 ", std::nullopt, false},  // set as 42, but the request is no plain decimal
        {"1e3", std::nullopt, false},
        {"42", std::string("4.2e1"), false},
        {"42", std::string("42.00"), true},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.request);
        SetUp();
        accessibility().setSetter(slider, "AXValue", [&](const AXSettableValue& value, Attributes& attributes) {
            AXStatus status = numbersOnly(value, attributes);
            // The text replaces the number only after a successful set; a refused text attempt
            // must leave the slider as it was.
            if (status == AXStatus::success && testCase.shown) attributes["AXValue"] = *testCase.shown;
            return status;
        });
        ElementActionResult result = set("Volume", testCase.request);
        EXPECT_EQ(result.strategy, "ax_set_numeric_value");
        EXPECT_EQ(result.verified, testCase.verified);
        EXPECT_EQ(result.delivery, testCase.verified ? "delivered_verified" : "delivered_unverified");
    }
    // Looks at the last case's final set. std::get would throw if that set had carried text, so
    // this also shows that the number came last.
    EXPECT_EQ(std::get<double>(accessibility().attributeSets().back().value), 42.0);
}

TEST_F(ElementSetValueTest, aRefusedSetFailsWithItsStatusUnlessTheKeyboardMayTypeIt) {
    // The checkbox refuses both text and numbers. Even in foreground mode it gets no typing, so
    // the status of the refused set is reported instead.
    accessibility().setSetter(check, "AXValue", [](const AXSettableValue&, Attributes&) { return AXStatus::attributeUnsupported; });
    expectError([&] { set("Wrap", "1", "foreground"); }, Case::osEventFailed, "AX set value failed with status=-25205.");
    EXPECT_TRUE(desktop.events->keyEvents().empty());

    accessibility().setSetter(field, "AXValue", refuseEverything);
    // The same refusal on a text field could be solved by typing, so the error asks for foreground
    // mode, and nothing is activated or sent before it is raised.
    expectError([&] { set("Name", "abc"); }, Case::foregroundRequired,
                "This control requires explicit foreground input. No app was activated or global event sent.");
    EXPECT_TRUE(desktop.workspace->activations().empty());
    EXPECT_TRUE(desktop.events->keyEvents().empty());
}

TEST_F(ElementSetValueTest, theKeyboardFallbackFocusesClicksSelectsAllTypesAndReadsBack) {
    accessibility().setSetter(field, "AXValue", refuseEverything);
    typeIntoField();
    hitElement = field;
    auto payload = payloadFor<ElementSetValuePayload>("Name");
    // Text is typed by Unicode scalar, not by visible character or byte: the accent gets its own
    // key pair although it joins the e on screen, and the four bytes of the emoji stay together in
    // one event.
    payload.value = "e\xcc\x81\xf0\x9f\x98\x80";  // e, combining acute, an emoji outside the basic plane
    payload.executionMode = "foreground";
    payload.expectedTargetPid = editorPid;
    ElementActionResult result = ElementActionExecutor::setElementValue(payload);
    EXPECT_EQ(result.strategy, "element_focus_keyboard_set_value");
    EXPECT_EQ(result.delivery, "delivered_verified");
    EXPECT_EQ(desktop.workspace->activations(), std::vector<pid_t>{editorPid});
    EXPECT_EQ(desktop.events->mouseEvents().size(), 3u);
    auto keys = desktop.events->keyEvents();
    ASSERT_EQ(keys.size(), 8u);  // select-all, then three scalars, each down and up
    EXPECT_EQ(keys[0].flags, commandModifierFlag);
    // Virtual key 0 is the A key in the macOS ANSI layout, which makes this chord Command-A.
    EXPECT_EQ(keys[0].virtualKey, 0);
    // Downs sit at even positions and ups at odd ones, so 2, 4 and 6 are the three typed scalars;
    // the last up carries no text, which keeps it from being entered twice.
    EXPECT_EQ(keys[2].text, "e");
    EXPECT_EQ(keys[4].text, "\xcc\x81");
    EXPECT_EQ(keys[6].text, "\xf0\x9f\x98\x80");
    EXPECT_TRUE(keys[7].text.empty());
    // Keys go to the editor's process and not to whatever happens to be in front.
    for (const auto& target : desktop.events->keyEventTargets()) EXPECT_EQ(target, editorPid);
    EXPECT_EQ(typed, payload.value);
    auto sets = accessibility().attributeSets();
    EXPECT_TRUE(std::any_of(sets.begin(), sets.end(), [](const auto& set) { return set.attribute == "AXFocused"; }));
}

TEST_F(ElementSetValueTest, aSetThatLeftTheFieldUnchangedIsTypedInForegroundAndReportedUnverifiedInBackground) {
    // Success from the set is not trusted by itself: the field still shows "old", so foreground
    // mode goes on to the keyboard as it does after a refusal.
    accessibility().setSetter(field, "AXValue", acceptAndDrop);
    typeIntoField();
    hitElement = field;
    auto payload = payloadFor<ElementSetValuePayload>("Name");
    payload.value = "typed";
    payload.executionMode = "foreground";
    payload.expectedTargetPid = editorPid;
    ElementActionResult result = ElementActionExecutor::setElementValue(payload);
    EXPECT_EQ(result.strategy, "element_focus_keyboard_set_value");
    EXPECT_EQ(result.delivery, "delivered_verified");
    EXPECT_TRUE(result.verified);
    EXPECT_EQ(typed, "typed");
    EXPECT_EQ(desktop.workspace->activations(), std::vector<pid_t>{editorPid});

    // Background mode may not type: the set is reported as not read back.
    SetUp();
    accessibility().setSetter(field, "AXValue", acceptAndDrop);
    ElementActionResult dropped = set("Name", "typed");
    EXPECT_EQ(dropped.strategy, "ax_set_value");
    EXPECT_EQ(dropped.blockerCode, "value_readback_mismatch");
    EXPECT_TRUE(desktop.events->keyEvents().empty());
    EXPECT_TRUE(desktop.workspace->activations().empty());

    // A field that changed into something else took the value: nothing is typed over it.
    SetUp();
    // The old text is gone although the new one does not match the request. That counts as an
    // accepted and reformatted value, and typing over it could undo what the application did.
    accessibility().setSetter(field, "AXValue", [](const AXSettableValue&, Attributes& attributes) {
        attributes["AXValue"] = std::string("5.00");
        return AXStatus::success;
    });
    ElementActionResult reformatted = set("Name", "5", "foreground");
    EXPECT_EQ(reformatted.strategy, "ax_set_value");
    EXPECT_EQ(reformatted.blockerCode, "value_readback_mismatch");
    EXPECT_TRUE(desktop.events->keyEvents().empty());
    EXPECT_TRUE(desktop.workspace->activations().empty());
}

TEST_F(ElementSetValueTest, theKeyboardFallbackTakesOnlyBoundedTextAndFailsWhatItCannotVerify) {
    accessibility().setSetter(field, "AXValue", refuseEverything);
    // The fallback takes 1 to 4096 characters. Empty text, which a direct set accepts, is refused
    // here, and the checks at 0 and 4097 come before any key is posted.
    const std::string bounds = "Element set value fallback requires a bounded non-empty text value.";
    expectError([&] { set("Name", "", "foreground"); }, Case::invalidArgument, bounds);
    expectError([&] { set("Name", std::string(4097, 'x'), "foreground"); }, Case::invalidArgument, bounds);
    EXPECT_TRUE(desktop.events->keyEvents().empty());

    // Typed keys that never arrive: the field keeps its text.
    expectError([&] { set("Name", std::string(4096, 'x'), "foreground"); }, Case::osEventFailed,
                "Keyboard set value fallback did not verify the requested value.");
    // Select-all is one down and one up, and each of the 4096 characters adds two more, 8194
    // events in all. The text is sent to the end before the read-back finds that the field did not
    // change.
    EXPECT_EQ(desktop.events->keyEvents().size(), 2u + 2u * 4096u);

    SetUp();
    accessibility().setSetter(field, "AXValue", refuseEverything);
    // Permission is withdrawn after SetUp() has observed the window, so the refusal comes from the
    // set itself and not from the observation.
    desktop.accessibility->setTrusted(false);
    expectError([&] { set("Name", "abc", "foreground"); }, Case::axDenied,
                "Accessibility permission is required before VelmoComputerUseService can set text field values.");

    SetUp();
    accessibility().setSetter(field, "AXValue", refuseEverything);
    typeIntoField();
    hitElement = field;
    // Another process comes to the front while b is being typed. The front process is checked
    // between characters and not between the down and up of one key, so b is still released: two
    // events each for select-all, a and b make six.
    desktop.events->setKeyPostHook([this](const KeyEvent& event) {
        if (event.text == "b") desktop.workspace->setFrontmost(1);
    });
    auto payload = payloadFor<ElementSetValuePayload>("Name");
    payload.value = "abc";
    payload.executionMode = "foreground";
    payload.expectedTargetPid = editorPid;
    expectError([&] { ElementActionExecutor::setElementValue(payload); }, Case::targetIntercepted,
                "Foreground input target changed; no further input was sent.");
    EXPECT_EQ(desktop.events->keyEvents().size(), 6u) << "select-all, a and b were sent; c was not";
}

TEST_F(ElementSetValueTest, aSecureFieldsValueAppearsInNoResult) {
    // Added after SetUp(), so it needs the extra observe() below before a payload can name it.
    AXElement secret = addFramed(window, "AXSecureTextField", "Login", {100, 400, 200, 24}, {}, {{"AXValue", std::string("")}});
    accessibility().setSetter(secret, "AXValue", [](const AXSettableValue& value, Attributes& attributes) {
        // The mask has the length of the secret but not its text, so the read-back cannot match,
        // and this mismatch must be reported without quoting the requested value.
        attributes["AXValue"] = std::string(std::get<std::string>(value).size(), '*');  // shown masked
        return AXStatus::success;
    });
    observe();
    ElementActionResult result = set("Login", "hunter2-secret");
    EXPECT_EQ(result.strategy, "ax_set_value");
    EXPECT_EQ(result.blockerCode, "value_readback_mismatch");
    // Searches the whole encoded result for just the beginning of the secret, so a shortened copy
    // in any field would be found too.
    EXPECT_EQ(writeJSON(encodeRecord(result)).find("hunter2"), std::string::npos);
}

TEST(ExactDecimal, equalDecimalsCompareEqualAndOnlyPlainDecimalsCount) {
    // Plain decimals are reduced to one spelling so that equal values compare as equal text: outer
    // zeros, a plus sign and the sign of zero go. Exponents, spaces, grouping commas and a point
    // without digits on both sides give no value. The limit is 38 digits: 38 nines pass and 39 do
    // not.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
        {"2.50", "2.5"}, {"007", "7"},  {"-0", "0"},           {"+5", "5"},          {"-0.010", "-0.01"},
        {"4.2e1", {}},   {" 42", {}},   {"1,000", {}},         {".5", {}},           {"5.", {}},
        {"", {}},        {"--1", {}},   {std::string(38, '9'), std::string(38, '9')}, {std::string(39, '9'), {}},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(exactDecimalValue(text), expected) << text;
}

}  // namespace
}  // namespace velmo
