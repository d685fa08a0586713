// The typed role decisions compare: every role the service tells apart is
// known by its exact text, and any other text, a near miss included, is
// one of the roles it only reports.

#include "platform/accessibility_roles.h"

#include <gtest/gtest.h>

namespace velmo {
namespace {

struct RoleCase {
    std::optional<std::string> text;
    AXRoleKind kind;
    bool textEntry;
};

TEST(RoleKindTest, eachRoleTextHasItsKindAndEveryOtherTextIsOther) {
    const RoleCase cases[] = {
        {"AXApplication", AXRoleKind::application, false},
        {"AXWindow", AXRoleKind::window, false},
        {"AXSheet", AXRoleKind::sheet, false},
        {"AXMenu", AXRoleKind::menu, false},
        {"AXMenuBarItem", AXRoleKind::menuBarItem, false},
        {"AXTextArea", AXRoleKind::textArea, true},
        {"AXTextField", AXRoleKind::textField, true},
        {"AXSearchField", AXRoleKind::searchField, true},
        {"AXComboBox", AXRoleKind::comboBox, true},
        {"AXSecureTextField", AXRoleKind::secureTextField, true},
        {"AXScrollArea", AXRoleKind::scrollArea, false},
        {"AXWebArea", AXRoleKind::webArea, false},
        {"AXTable", AXRoleKind::table, false},
        {"AXList", AXRoleKind::list, false},
        {"AXOutline", AXRoleKind::outline, false},
        // Roles the service only reports, and texts that merely resemble a known one.
        {"AXButton", AXRoleKind::other, false},
        {"AXMenuItem", AXRoleKind::other, false},
        {"AXMenuBar", AXRoleKind::other, false},
        {"axwindow", AXRoleKind::other, false},
        {"AXWindow ", AXRoleKind::other, false},
        {"", AXRoleKind::other, false},
        {std::nullopt, AXRoleKind::other, false},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.text.value_or("no role"));
        EXPECT_EQ(roleKindOf(testCase.text), testCase.kind);
        EXPECT_EQ(isTextEntryRole(roleKindOf(testCase.text)), testCase.textEntry);
    }
}

TEST(RoleKindTest, everyKindButOtherHasExactlyOneText) {
    for (const auto& [text, kind] : roleKindsByName) {
        SCOPED_TRACE(std::string(text));
        EXPECT_NE(kind, AXRoleKind::other);
        EXPECT_EQ(roleKindOf(text), kind);
        int named = 0;
        for (const auto& [otherText, otherKind] : roleKindsByName) named += otherKind == kind;
        EXPECT_EQ(named, 1);
    }
}

}  // namespace
}  // namespace velmo
