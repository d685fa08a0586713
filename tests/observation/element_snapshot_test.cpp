/*
 * Checks how an accessibility tree becomes a list of elements with ids, and how labels and values
 * are redacted on the way. A walk first begins an observation in the shared cache, then builds
 * elements under that state id while a budget passed by reference counts visits and notes
 * truncation. The budget ends a walk by element count or by time; depth and partly read children
 * also mark it truncated. The redaction tests call the label, identifier and value readers
 * directly on single elements. All of them read from the fake desktop of the fixture.
 */
#include "observation/element_snapshot.h"

#include "observation/element_observation_cache.h"
#include "observation/redaction.h"
#include "observation_fixture.h"

namespace velmo {
namespace {

using testing::Attributes;
using testing::ObservationTest;

class SnapshotTest : public ObservationTest {
protected:
    // The observation has to begin before the build, because its id becomes part of every element
    // id and the elements are registered under it. Each call overwrites stateId, so a test that
    // compares two walks must save the first id.
    std::vector<AppStateElement> walk(const AXElement& root, ElementBudget& budget) {
        stateId = ElementObservationCache::shared().begin(root, "sig", desktop.clock->now());
        return buildElements(root, stateId, "/0", 0, budget);
    }

    // The deadline is fixed when the budget is made, and the visit count and truncation flag stay
    // in it. Each walk therefore needs a new budget, made just before it starts.
    ElementBudget budget(std::int64_t count = 600, bool includeText = false) { return ElementBudget(count, includeText, desktop.clock->monotonicNow() + ElementBudget::wallClockLimitSeconds); }

    std::string stateId;
};

// Counts the whole tree, not just the top level, since elements hold their children nested.
std::size_t countElements(const std::vector<AppStateElement>& elements) {
    std::size_t count = elements.size();
    for (const auto& element : elements) count += countElements(element.children);
    return count;
}

TEST_F(SnapshotTest, keepsTheFirstSixHundredElementsInDepthFirstOrder) {
    AXElement window = addWindow("Big");
    for (int group = 0; group < 30; ++group) {
        AXElement container = accessibility().addElement(window, {{"AXRole", std::string("AXGroup")}});
        for (int item = 0; item < 25; ++item) addButton(container, "b" + std::to_string(group) + "-" + std::to_string(item));
    }
    // The window holds 30 groups of 26 elements, 780 in all, so the limit of 600 is reached inside
    // a group. Had the walk gone breadth first, all 30 groups would be listed.
    ElementBudget limits = budget();
    auto elements = walk(window, limits);
    EXPECT_EQ(countElements(elements), 600u);
    EXPECT_EQ(limits.visited, 600);
    EXPECT_TRUE(limits.truncated);
    // 23 full groups of 26 = 598, then a group and its first child.
    ASSERT_EQ(elements.size(), 24u);
    EXPECT_EQ(elements.back().children.size(), 1u);
}

// The window itself is not counted here: 24 nested groups give 24 visits. Reaching that depth sets
// the flag without looking for further children, so a tree that ends exactly there also counts as
// truncated.
TEST_F(SnapshotTest, aTreeReachingTheTwentyFourthLevelIsTruncatedEvenWithoutMoreChildren) {
    AXElement window = addWindow("Deep");
    AXElement parent = window;
    for (int level = 0; level < 24; ++level) parent = accessibility().addElement(parent, {{"AXRole", std::string("AXGroup")}});
    ElementBudget limits = budget();
    walk(window, limits);
    EXPECT_EQ(limits.visited, 24);
    EXPECT_TRUE(limits.truncated);

    AXElement shallow = addWindow("Shallow");
    parent = shallow;
    // One level less is the deepest chain that still counts as complete, which pins the limit from
    // both sides.
    for (int level = 0; level < 23; ++level) parent = accessibility().addElement(parent, {{"AXRole", std::string("AXGroup")}});
    ElementBudget shallowLimits = budget();
    walk(shallow, shallowLimits);
    EXPECT_EQ(shallowLimits.visited, 23);
    EXPECT_FALSE(shallowLimits.truncated);
}

TEST_F(SnapshotTest, aContainerReadOnlyInPartMarksTheWalkTruncatedThoughTheBudgetLasts) {
    AXElement window = addWindow("List");
    AXElement list = accessibility().addElement(window, {{"AXRole", std::string("AXList")}});
    for (int row = 0; row < 5; ++row) addButton(list, "row " + std::to_string(row));
    ElementBudget whole = budget();
    walk(window, whole);
    EXPECT_FALSE(whole.truncated);

    // The same list is walked again, now marked as partly readable. Its six elements (the list and
    // five rows) are far below 600, so only the partial read can set the flag.
    accessibility().setChildrenPartial(list);
    ElementBudget partial = budget();
    auto elements = walk(window, partial);
    EXPECT_TRUE(partial.truncated) << "children left unread are never reported as complete";
    EXPECT_EQ(countElements(elements), 6u) << "what was read is listed";
}

// The two menus hold 600 items, as many as the whole default budget. If closed menus were counted,
// the button added after the bar would never be reached.
TEST_F(SnapshotTest, theItemsOfAClosedMenuAreNeitherListedNorCountedButAnOpenMenusAre) {
    AXElement window = addWindow("Menus");
    AXElement bar = accessibility().addElement(window, {{"AXRole", std::string("AXMenuBar")}});
    std::vector<AXElement> menus;
    for (const char* title : {"File", "Edit"}) {
        AXElement menu = accessibility().addElement(bar, {{"AXRole", std::string("AXMenuBarItem")}, {"AXTitle", std::string(title)}}, {"AXPress"});
        for (int item = 0; item < 300; ++item) addButton(menu, std::string(title) + " item " + std::to_string(item));
        // The items remain in the tree as children; only the closed state keeps the walk from
        // descending to them.
        accessibility().setClosedMenu(menu, true);
        menus.push_back(menu);
    }
    addButton(window, "Document");
    ElementBudget closed = budget();
    auto elements = walk(window, closed);
    EXPECT_EQ(countElements(elements), 4u) << "the bar, its two items and the document";
    EXPECT_FALSE(closed.truncated);
    EXPECT_EQ(closed.visited, 4);

    // Only the second menu, "Edit", is opened, so its 300 items join the four elements from before
    // while those of "File" stay out.
    accessibility().setClosedMenu(menus[1], false);
    ElementBudget open = budget();
    elements = walk(window, open);
    EXPECT_EQ(countElements(elements), 304u) << "the open menu's items are there";
    EXPECT_EQ(elements[0].children[1].children.size(), 300u);
}

// The path records the position among the window's children, not the position in the output. The
// sheet was added third, so it is listed first but carries /0/2, and the button after it carries
// /0/0. Paths taken from the output order would no longer lead back to the same child.
TEST_F(SnapshotTest, sheetsComeFirstButKeepTheirIndexInThePath) {
    AXElement window = addWindow("Doc");
    addButton(window, "one");
    addButton(window, "two");
    accessibility().addElement(window, {{"AXRole", std::string("AXSheet")}, {"AXTitle", std::string("Save?")}});
    ElementBudget limits = budget();
    auto elements = walk(window, limits);
    ASSERT_EQ(elements.size(), 3u);
    EXPECT_EQ(elements[0].role, "AXSheet");
    EXPECT_TRUE(elements[0].elementId.find(":/0/2:") != std::string::npos) << elements[0].elementId;
    EXPECT_TRUE(elements[1].elementId.find(":/0/0:") != std::string::npos);
}

TEST_F(SnapshotTest, idsJoinStatePathAndTheHashOfRoleLabelAndIdentifier) {
    AXElement window = addWindow("Doc");
    // An element without a role, label or identifier still gets an id, with a hash of its own.
    accessibility().addElement(window, {});
    // The blanks around the identifier are trimmed before it is reported.
    accessibility().addElement(window, {{"AXRole", std::string("AXButton")}, {"AXTitle", std::string("OK")}, {"AXIdentifier", std::string(" ok-button ")}});
    addButton(window, "OK");
    addButton(window, "OK");
    ElementBudget limits = budget();
    auto elements = walk(window, limits);
    EXPECT_EQ(elements[0].elementId, "cu.el.v1:" + stateId + ":/0/0:a0db65ee6bf58ff9");
    EXPECT_EQ(elements[1].elementId, "cu.el.v1:" + stateId + ":/0/1:3645758b4ceed0df");
    EXPECT_EQ(elements[1].identifier, "ok-button");
    // The part after the last colon is the hash. The two plain OK buttons agree in role, label and
    // identifier, so their hashes are equal and only the paths, /0/2 and /0/3, keep their ids
    // apart.
    EXPECT_EQ(elements[2].elementId.substr(elements[2].elementId.rfind(':')), elements[3].elementId.substr(elements[3].elementId.rfind(':')));
    EXPECT_NE(elements[2].elementId, elements[3].elementId);

    // A second walk of an unchanged window begins a new observation. Once the old state id is
    // swapped for the new one, the ids must be equal, which is what makes finding an element again
    // possible.
    ElementBudget again = budget();
    std::string firstState = stateId;
    auto secondWalk = walk(window, again);
    std::string expected = elements[1].elementId;
    expected.replace(expected.find(firstState), firstState.size(), stateId);
    EXPECT_EQ(secondWalk[1].elementId, expected);
}

TEST_F(SnapshotTest, registersEveryListedElementForLaterMatching) {
    AXElement window = addWindow("Doc");
    AXElement button = addButton(window, "Go");
    ElementBudget limits = budget();
    auto elements = walk(window, limits);
    // Nothing is recorded by the test itself: the walk has to have stored the pair of id and
    // element in the shared cache.
    EXPECT_TRUE(ElementObservationCache::shared().matches(stateId, elements[0].elementId, button, desktop.clock->now()));
}

TEST_F(SnapshotTest, selectedFallsBackToTheParentsSelectedChildren) {
    AXElement list = addWindow("List");
    AXElement first = accessibility().addElement(list, {{"AXRole", std::string("AXRow")}});
    accessibility().addElement(list, {{"AXRole", std::string("AXRow")}});
    AXElement third = accessibility().addElement(list, {{"AXRole", std::string("AXRow")}, {"AXSelected", false}});
    // The first row has no AXSelected of its own, so the parent's list makes it selected; the
    // second is in neither place. The third is in the list too, but its own AXSelected of false
    // takes precedence.
    accessibility().setAttribute(list, "AXSelectedChildren", std::vector<AXElement>{first, third});
    ElementBudget limits = budget();
    auto elements = walk(list, limits);
    EXPECT_EQ(elements[0].selected, true);
    EXPECT_EQ(elements[1].selected, false);
    EXPECT_EQ(elements[2].selected, false);
}

TEST_F(SnapshotTest, aSlowApplicationStopsTheWalkAtTheWallClockBound) {
    AXElement window = addWindow("Slow");
    for (int index = 0; index < 50; ++index) addButton(window, "b" + std::to_string(index));
    // The hook moves the fake clock by 0.01 seconds, so the time limit is reached without real
    // waiting.
    accessibility().setReadHook([this] { desktop.clock->advance(0.01); });
    ElementBudget limits = budget();
    walk(window, limits);
    EXPECT_TRUE(limits.truncated);
    // Only bounds are checked, since the exact count depends on how many reads one element takes.
    EXPECT_LT(limits.visited, 50);
    EXPECT_GT(limits.visited, 0);
}

struct LabelCase {
    const char* name;
    Attributes attributes;
    // Absent stands both for a label that was withheld and for one that was never there.
    std::optional<std::string> label;
    std::optional<std::string> identifier;
};

// Candidates are tried in turn. A blank one passes to the next, but a sensitive one ends the
// search: "Reset Password" gives no label even though a harmless help text follows. A value serves
// as a label for static text only, so what a user typed into a text field does not leak out as its
// label.
TEST_F(SnapshotTest, labelsAndIdentifiersAreRedacted) {
    const std::vector<LabelCase> cases{
        {"title keeps its blanks", {{"AXRole", std::string("AXButton")}, {"AXTitle", std::string("  Save  ")}}, "  Save  ", std::nullopt},
        {"blank title gives way to description",
         {{"AXRole", std::string("AXButton")}, {"AXTitle", std::string(" \n")}, {"AXDescription", std::string("Close")}},
         "Close",
         std::nullopt},
        {"a sensitive first candidate hides later ones",
         {{"AXRole", std::string("AXButton")}, {"AXTitle", std::string("Reset Password")}, {"AXHelp", std::string("harmless")}},
         std::nullopt,
         std::nullopt},
        {"token, bearer and apikey", {{"AXRole", std::string("AXStaticText")}, {"AXValue", std::string("Bearer abc")}}, std::nullopt, std::nullopt},
        {"text field content never labels it", {{"AXRole", std::string("AXTextField")}, {"AXValue", std::string("typed text")}}, std::nullopt, std::nullopt},
        {"static text lends its value", {{"AXRole", std::string("AXStaticText")}, {"AXValue", std::string("Hello")}}, "Hello", std::nullopt},
        {"labels are cut at 80 characters", {{"AXRole", std::string("AXButton")}, {"AXTitle", std::string(90, 'x')}}, std::string(80, 'x'), std::nullopt},
        {"identifiers are trimmed and checked", {{"AXRole", std::string("AXButton")}, {"AXIdentifier", std::string(" apiKey-field ")}}, std::nullopt, std::nullopt},
        {"identifier kept", {{"AXRole", std::string("AXButton")}, {"AXIdentifier", std::string("\tsave-button\n")}}, std::nullopt, "save-button"},
    };
    AXElement window = addWindow("Doc");
    for (const auto& testCase : cases) {
        AXElement element = accessibility().addElement(window, testCase.attributes);
        EXPECT_EQ(redactedLabel(element), testCase.label) << testCase.name;
        EXPECT_EQ(redactedIdentifier(element), testCase.identifier) << testCase.name;
    }
}

struct ValueCase {
    const char* name;
    std::string role;
    std::optional<std::string> value;
    bool includeText;
    std::optional<std::string> summary;
};

// Redaction comes before any shortening and before includeText, so asking for text never reveals a
// secure field or a token. Without includeText, up to 16 characters are shown and longer values
// are replaced by their length.
TEST_F(SnapshotTest, valueSummariesAreRedactedOrShortened) {
    // One character over the limit of 2000: the text is cut to 2000 and the full length is
    // appended.
    std::string long2001(2001, 'a');
    std::string thumbs;
    // Each thumb is two code points, a base and a skin tone. Counting code points would give 20
    // and hide the value; counted as characters it is 10 and is shown.
    for (int index = 0; index < 10; ++index) thumbs += "\U0001F44D\U0001F3FD";
    std::string decomposed;
    // Each letter is an e with a combining accent, so 34 code points must be reported as a length
    // of 17.
    for (int index = 0; index < 17; ++index) decomposed += "e\u0301";
    const std::vector<ValueCase> cases{
        {"secure field", "AXSecureTextField", "hunter2", false, "redacted"},
        {"empty secure field", "AXSecureTextField", "", false, std::nullopt},
        {"secure field with text values requested", "AXSecureTextField", "hunter2", true, "redacted"},
        {"long secure field with text values requested", "AXSecureTextField", long2001, true, "redacted"},
        {"secure field holding a token with text values requested", "AXSecureTextField", "token=abc", true, "redacted"},
        {"token in a text field", "AXTextField", "x token=abc", true, "redacted"},
        {"sixteen characters shown", "AXTextField", std::string(16, 'v'), false, std::string(16, 'v')},
        {"seventeen summarised", "AXTextField", std::string(17, 'v'), false, "text_length:17"},
        {"ten emoji with modifiers are ten characters", "AXTextField", thumbs, false, thumbs},
        {"seventeen decomposed letters", "AXTextField", decomposed, false, "text_length:17"},
        {"long text with include text", "AXTextArea", long2001, true, std::string(2000, 'a') + "\u2026 (text_length:2001)"},
        {"no value", "AXTextField", std::nullopt, false, std::nullopt},
    };
    AXElement window = addWindow("Doc");
    for (const auto& testCase : cases) {
        Attributes attributes{{"AXRole", testCase.role}};
        // An absent value leaves the attribute out altogether, which keeps "no value" distinct
        // from an empty string.
        if (testCase.value) attributes.emplace("AXValue", *testCase.value);
        AXElement element = accessibility().addElement(window, attributes);
        EXPECT_EQ(redactedValueSummary(element, testCase.includeText), testCase.summary) << testCase.name;
    }
}

TEST_F(SnapshotTest, summaryNamesRoleAndLabel) {
    AXElement window = addWindow("Doc");
    EXPECT_EQ(axElementSummary(addButton(window, "OK")), "role=AXButton; label=OK");
    // With neither role nor label the summary is empty, without bare "role=" or "label=" parts.
    EXPECT_EQ(axElementSummary(accessibility().addElement(window, {})), "");
}

}  // namespace
}  // namespace velmo
