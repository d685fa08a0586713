// The typed read of a fetched node against the same node's attributes read
// by name: every field says what its attribute says, for each kind of node
// whose attributes follow a rule of their own.

#include "platform/linux/atspi/reading/attributes.h"

#include <gtest/gtest.h>

#include <initializer_list>

namespace velmo::linux_desktop {
namespace {

AtspiStates statesOf(std::initializer_list<AtspiStateType> states) {
    AtspiStates all = 0;
    for (auto state : states) all |= AtspiStates{1} << static_cast<unsigned>(state);
    return all;
}

struct NodeCase {
    const char* name;
    AtspiNode node;
};

AtspiNode nodeOf(AXRoleAndSubrole role, AtspiStates states) {
    AtspiNode node;
    node.exists = true;
    node.axRole = role;
    node.states = states;
    node.name = "Name";
    node.description = "Description";
    return node;
}

std::vector<NodeCase> cases() {
    std::vector<NodeCase> all;
    all.push_back({"a plain button", nodeOf({"AXButton", {}}, statesOf({ATSPI_STATE_SENSITIVE, ATSPI_STATE_SHOWING}))});
    AtspiNode checked = nodeOf({"AXCheckBox", {}}, statesOf({ATSPI_STATE_ENABLED, ATSPI_STATE_CHECKED}));
    all.push_back({"a checked check box", checked});
    all.push_back({"an indeterminate radio button", nodeOf({"AXRadioButton", {}}, statesOf({ATSPI_STATE_INDETERMINATE}))});
    AtspiNode slider = nodeOf({"AXSlider", {}}, statesOf({ATSPI_STATE_FOCUSED, ATSPI_STATE_SENSITIVE}));
    slider.currentValue = 0.25;
    slider.text = "a quarter";
    all.push_back({"a focused slider with a value and text", slider});
    AtspiNode field = nodeOf({"AXTextField", {"AXSearchField"}}, statesOf({ATSPI_STATE_SELECTABLE}));
    field.text = "typed";
    field.accessibleId = "search";
    field.extents = Rect{{1, 2}, {30, 40}};
    field.parent = AXElement{":1.5", "/parent"};
    all.push_back({"a selectable search field, framed, with an id and a parent", field});
    AtspiNode item = nodeOf({"AXMenuBarItem", {}}, 0);
    item.menuOpen = true;
    all.push_back({"a menu-bar item whose menu's items show", item});
    all.push_back({"a disabled row that is selected", nodeOf({"AXRow", {}}, statesOf({ATSPI_STATE_SELECTABLE, ATSPI_STATE_SELECTED}))});
    return all;
}

template <class Value>
std::optional<Value> byName(const AtspiNode& node, std::string_view attribute) {
    auto read = nodeAttribute(node, attribute);
    if (!read || !read->succeeded()) return std::nullopt;
    return std::get<Value>(*read->value);
}

TEST(NodeReadTest, everyFieldSaysWhatItsAttributeReadByNameSays) {
    for (const auto& testCase : cases()) {
        SCOPED_TRACE(testCase.name);
        const AtspiNode& node = testCase.node;
        AXElementRead read = nodeRead(node);
        EXPECT_EQ(read.role, byName<std::string>(node, "AXRole"));
        EXPECT_EQ(read.subrole, byName<std::string>(node, "AXSubrole"));
        EXPECT_EQ(read.title, byName<std::string>(node, "AXTitle"));
        EXPECT_EQ(read.description, byName<std::string>(node, "AXDescription"));
        EXPECT_EQ(read.help, byName<std::string>(node, "AXHelp"));
        EXPECT_EQ(read.identifier, byName<std::string>(node, "AXIdentifier"));
        EXPECT_EQ(read.enabled, byName<bool>(node, "AXEnabled"));
        EXPECT_EQ(read.focused, byName<bool>(node, "AXFocused"));
        EXPECT_EQ(read.selected, byName<bool>(node, "AXSelected"));
        EXPECT_EQ(read.parent, byName<AXElement>(node, "AXParent"));
        auto position = byName<Point>(node, "AXPosition");
        auto size = byName<Size>(node, "AXSize");
        EXPECT_EQ(read.frame, position && size ? std::optional(Rect{*position, *size}) : std::nullopt);
        auto value = nodeAttribute(node, "AXValue");
        ASSERT_TRUE(value);
        EXPECT_EQ(valueOf(node), value->succeeded() ? value->value : std::nullopt);
    }
}

// Decisions above the platform compare the typed role: it is the kind of
// the very text the read answers as the role.
TEST(NodeReadTest, theTypedRoleIsTheKindOfTheRoleText) {
    const std::pair<AXRoleAndSubrole, AXRoleKind> roles[] = {
        {{"AXWindow", {"AXStandardWindow"}}, AXRoleKind::window}, {{"AXSecureTextField", {}}, AXRoleKind::secureTextField},
        {{"AXMenuBarItem", {}}, AXRoleKind::menuBarItem},        {{"AXScrollArea", {}}, AXRoleKind::scrollArea},
        {{"AXButton", {}}, AXRoleKind::other},                   {{"AXGroup", {"AXDocument"}}, AXRoleKind::other},
    };
    for (const auto& [role, kind] : roles) {
        SCOPED_TRACE(std::string(role.role));
        AXElementRead read = nodeRead(nodeOf(role, 0));
        EXPECT_EQ(read.role, std::string(role.role));
        EXPECT_EQ(read.roleKind, kind);
    }
}

TEST(NodeReadTest, checkedStatesAndValuesReadAsTheirRolesSay) {
    auto all = cases();
    EXPECT_EQ(valueOf(all[1].node), AXAttributeValue(1.0)) << "checked";
    EXPECT_EQ(valueOf(all[2].node), AXAttributeValue(2.0)) << "indeterminate";
    EXPECT_EQ(valueOf(all[3].node), AXAttributeValue(0.25)) << "a slider's number before its text";
    EXPECT_EQ(valueOf(all[4].node), AXAttributeValue(std::string("typed")));
    EXPECT_EQ(valueOf(all[0].node), std::nullopt);
    EXPECT_EQ(nodeRead(all[5].node).selected, true) << "a menu-bar item is selected while its menu shows";
    EXPECT_EQ(nodeRead(all[0].node).selected, std::nullopt) << "a button that cannot be selected says nothing of it";
    EXPECT_EQ(nodeRead(all[6].node).enabled, false);
}

}  // namespace
}  // namespace velmo::linux_desktop
