#include "platform/linux/atspi/reading/role_mapping.h"
#include "platform/linux/atspi/reading/bridges.h"

#include <gtest/gtest.h>

namespace velmo::linux_desktop {
namespace {

AtspiStates states(std::initializer_list<AtspiStateType> list) {
    AtspiStates bits = 0;
    for (auto state : list) bits |= AtspiStates{1} << static_cast<unsigned>(state);
    return bits;
}

RoleContext context(AtspiRole role, AtspiStates bits = 0, std::optional<AtspiRole> parentRole = std::nullopt, std::int32_t childCount = 0,
                    bool hasEditableTextChild = false, std::vector<std::string> toolkitActions = {}) {
    return {role, bits, parentRole, childCount, hasEditableTextChild, std::move(toolkitActions)};
}

struct RoleCase {
    const char* name;
    RoleContext context;
    AXRoleAndSubrole expected;
};

TEST(AtspiRoleMapping, translatesRolesWithTheirContext) {
    const std::vector<RoleCase> cases{
        {"frame", context(ATSPI_ROLE_FRAME), {"AXWindow", "AXStandardWindow"}},
        {"popup window", context(ATSPI_ROLE_WINDOW), {"AXWindow", "AXFloatingWindow"}},
        {"alert", context(ATSPI_ROLE_ALERT), {"AXWindow", "AXDialog"}},
        {"push button", context(ATSPI_ROLE_PUSH_BUTTON), {"AXButton", {}}},
        {"toggle button", context(ATSPI_ROLE_TOGGLE_BUTTON, 0, std::nullopt, 0, false, {"click"}), {"AXCheckBox", "AXToggle"}},
        {"switch", context(ATSPI_ROLE_TOGGLE_BUTTON, 0, std::nullopt, 0, false, {"toggle"}), {"AXCheckBox", "AXSwitch"}},
        {"editable combo", context(ATSPI_ROLE_COMBO_BOX, 0, std::nullopt, 2, true), {"AXComboBox", {}}},
        {"plain combo", context(ATSPI_ROLE_COMBO_BOX, 0, std::nullopt, 1, false), {"AXPopUpButton", {}}},
        {"single-line text", context(ATSPI_ROLE_TEXT, states({ATSPI_STATE_SINGLE_LINE})), {"AXTextField", {}}},
        {"multi-line text", context(ATSPI_ROLE_TEXT, states({ATSPI_STATE_MULTI_LINE})), {"AXTextArea", {}}},
        {"password", context(ATSPI_ROLE_PASSWORD_TEXT), {"AXSecureTextField", {}}},
        {"a paragraph of an editable document", context(ATSPI_ROLE_PARAGRAPH, states({ATSPI_STATE_EDITABLE})), {"AXTextArea", {}}},
        {"a paragraph to read", context(ATSPI_ROLE_PARAGRAPH), {"AXGroup", {}}},
        {"label leaf", context(ATSPI_ROLE_LABEL), {"AXStaticText", {}}},
        {"label with children", context(ATSPI_ROLE_LABEL, 0, std::nullopt, 2), {"AXGroup", {}}},
        {"list item leaf", context(ATSPI_ROLE_LIST_ITEM), {"AXStaticText", {}}},
        {"list item with children", context(ATSPI_ROLE_LIST_ITEM, 0, std::nullopt, 1), {"AXRow", {}}},
        {"tree item", context(ATSPI_ROLE_TREE_ITEM), {"AXRow", "AXOutlineRow"}},
        {"menu in a menu bar", context(ATSPI_ROLE_MENU, 0, ATSPI_ROLE_MENU_BAR), {"AXMenuBarItem", {}}},
        {"submenu", context(ATSPI_ROLE_MENU, 0, ATSPI_ROLE_MENU), {"AXMenuItem", {}}},
        {"menu", context(ATSPI_ROLE_MENU, 0, ATSPI_ROLE_WINDOW), {"AXMenu", {}}},
        {"separator in a menu", context(ATSPI_ROLE_SEPARATOR, 0, ATSPI_ROLE_MENU), {"AXMenuItem", {}}},
        {"separator", context(ATSPI_ROLE_SEPARATOR, 0, ATSPI_ROLE_PANEL), {"AXSplitter", {}}},
        {"page tab", context(ATSPI_ROLE_PAGE_TAB), {"AXRadioButton", "AXTabButton"}},
        {"status bar", context(ATSPI_ROLE_STATUS_BAR), {"AXGroup", "AXApplicationStatus"}},
        {"document frame", context(ATSPI_ROLE_DOCUMENT_FRAME), {"AXGroup", "AXDocument"}},
        {"terminal is unknown", context(ATSPI_ROLE_TERMINAL), {"AXUnknown", {}}},
        {"top-level filler is a window", context(ATSPI_ROLE_FILLER, 0, ATSPI_ROLE_APPLICATION, 7), {"AXWindow", "AXStandardWindow"}},
        {"filler inside a window", context(ATSPI_ROLE_FILLER, 0, ATSPI_ROLE_FRAME, 2), {"AXGroup", {}}},
        {"filler of unknown parent", context(ATSPI_ROLE_FILLER, 0, std::nullopt, 2), {"AXGroup", {}}},
        {"Qt check box toggles", context(ATSPI_ROLE_TOGGLE_BUTTON, 0, std::nullopt, 0, false, {"Toggle", "Press"}), {"AXCheckBox", "AXToggle"}},
    };
    for (const auto& testCase : cases) EXPECT_EQ(axRoleFor(testCase.context), testCase.expected) << testCase.name;
}

struct ActionCase {
    const char* name;
    std::string_view axRole;
    std::vector<std::string> toolkit;
    DerivedActions derived;
    std::vector<std::string> expected;
};

constexpr DerivedActions none{};
constexpr DerivedActions value{true, false, false, false};

TEST(AtspiRoleMapping, pressStandsForTheFirstPressLikeActionAndActivateSubmitsTextFields) {
    const std::vector<ActionCase> cases{
        {"button", "AXButton", {"click"}, none, {"AXPress"}},
        {"expander", "AXGroup", {"activate"}, none, {"AXPress"}},
        {"click before activate", "AXMenuItem", {"activate", "click"}, none, {"AXActivate", "AXPress"}},
        {"text field submits", "AXTextField", {"activate"}, none, {"AXConfirm"}},
        {"combo box opens its menu", "AXPopUpButton", {"press"}, none, {"AXPress", "AXShowMenu"}},
        {"slider steps", "AXSlider", {}, value, {"AXIncrement", "AXDecrement"}},
        {"unknown names pass through", "AXGroup", {"show-menu"}, none, {"AXShowMenu"}},
        {"Qt button", "AXButton", {"Press", "SetFocus"}, none, {"AXPress", "AXSetFocus"}},
        {"Qt check box", "AXCheckBox", {"Toggle", "SetFocus"}, none, {"AXPress", "AXSetFocus"}},
        {"Qt line edit never presses", "AXTextField", {"SetFocus"}, none, {"AXSetFocus"}},
        {"Qt spin box steps once", "AXIncrementor", {"Increase", "Decrease", "SetFocus"}, value, {"AXIncrement", "AXDecrement", "AXSetFocus"}},
        {"Qt combo box menu once", "AXPopUpButton", {"Press", "ShowMenu", "SetFocus"}, none, {"AXPress", "AXShowMenu", "AXSetFocus"}},
        {"capitalised activate still submits", "AXTextField", {"Activate"}, none, {"AXConfirm"}},
        {"tab pressed through its tab list", "AXRadioButton", {}, {false, true, false, false}, {"AXPress"}},
        {"own press wins over the selection", "AXRow", {"activate"}, {false, true, false, false}, {"AXPress"}},
        {"scroll area with both bars", "AXScrollArea", {}, {false, false, true, true}, {"AXScrollUp", "AXScrollDown", "AXScrollLeft", "AXScrollRight"}},
        {"list scrolled by its area's vertical bar", "AXTable", {}, {false, false, true, false}, {"AXScrollUp", "AXScrollDown"}},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(axActionNames(testCase.axRole, testCase.toolkit, testCase.derived), testCase.expected) << testCase.name;
    }
    EXPECT_EQ(toolkitActionIndex("AXMenuItem", {"activate", "click"}, "AXPress"), 1u);
    EXPECT_EQ(toolkitActionIndex("AXTextField", {"activate"}, "AXPress"), std::nullopt);
    EXPECT_EQ(toolkitActionIndex("AXTextField", {"activate"}, "AXConfirm"), 0u);
}

TEST(AtspiRoleMapping, itemsArePressedBySelectingThemAndTheirContainersNever) {
    const std::vector<std::pair<AtspiRole, bool>> cases{
        {ATSPI_ROLE_PAGE_TAB, true},
        {ATSPI_ROLE_LIST_ITEM, true},
        {ATSPI_ROLE_TABLE_CELL, true},
        {ATSPI_ROLE_TABLE_ROW, true},
        {ATSPI_ROLE_TREE_ITEM, true},
        {ATSPI_ROLE_TABLE, false},
        {ATSPI_ROLE_TREE_TABLE, false},
        {ATSPI_ROLE_TREE, false},
        {ATSPI_ROLE_LIST, false},
        {ATSPI_ROLE_LIST_BOX, false},
        {ATSPI_ROLE_DOCUMENT_SPREADSHEET, false},
        {ATSPI_ROLE_DOCUMENT_TEXT, false},
        {ATSPI_ROLE_DOCUMENT_WEB, false},
    };
    for (const auto& [role, selected] : cases) EXPECT_EQ(isSelectedByPress(role), selected) << role;
}

TEST(AtspiRoleMapping, eachAXActionFindsTheToolkitActionItStandsFor) {
    const std::vector<std::string> spinBox{"Increase", "Decrease", "SetFocus"};
    EXPECT_EQ(toolkitActionIndex("AXIncrementor", spinBox, "AXDecrement"), 1u);
    EXPECT_EQ(toolkitActionIndex("AXIncrementor", spinBox, "AXSetFocus"), 2u);
    EXPECT_EQ(toolkitActionIndex("AXIncrementor", spinBox, "AXPress"), std::nullopt);
    const std::vector<std::string> comboBox{"Press", "ShowMenu"};
    EXPECT_EQ(toolkitActionIndex("AXPopUpButton", comboBox, "AXShowMenu"), 1u);
    EXPECT_EQ(toolkitActionIndex("AXPopUpButton", {"press"}, "AXShowMenu"), 0u);
    EXPECT_EQ(toolkitActionIndex("AXButton", {"Press"}, "AXShowMenu"), 0u);
}

TEST(AtspiRoleMapping, theApplicationsWindowsIncludeTopLevelFillers) {
    for (AtspiRole role : {ATSPI_ROLE_FRAME, ATSPI_ROLE_WINDOW, ATSPI_ROLE_DIALOG, ATSPI_ROLE_ALERT, ATSPI_ROLE_FILLER, ATSPI_ROLE_PANEL})
        EXPECT_TRUE(isApplicationWindowRole(role)) << role;
    for (AtspiRole role : {ATSPI_ROLE_PUSH_BUTTON, ATSPI_ROLE_MENU_BAR, ATSPI_ROLE_LABEL}) EXPECT_FALSE(isApplicationWindowRole(role)) << role;
}

TEST(AtspiBridges, getAllGoesOnlyToBridgesKnownToAnswerIt) {
    const std::vector<std::pair<std::string_view, bool>> cases{
        {"gtk", true}, {"GTK", true}, {"GAIL", true}, {"Gecko", true}, {"VCL", true}, {"at-spi-registry", false},
        {"Qt", false}, {"", false}, {"gtk4-something", false}, {"unknown", false},
    };
    for (const auto& [toolkit, answers] : cases) EXPECT_EQ(bridgeAnswersGetAll(toolkit), answers) << toolkit;
}

TEST(AtspiBridges, browsersScrollPagesByMovingContentAndGeckoAnswersItsFirstHitTestLate) {
    const std::vector<std::pair<std::string_view, bool>> cases{
        {"Gecko", true}, {"Chromium", true}, {"chrome", true}, {"gtk", false}, {"Qt", false}, {"VCL", false}, {"", false},
    };
    for (const auto& [toolkit, scrolls] : cases) EXPECT_EQ(bridgeFacts(toolkit, "").scrollsToPoint, scrolls) << toolkit;
    EXPECT_TRUE(bridgeFacts("Gecko", "153.0").answersFirstHitTestLate);
    EXPECT_FALSE(bridgeFacts("Chromium", "1.0").answersFirstHitTestLate);
}

TEST(AtspiBridges, gtk4PlacesElementsInItsWindowAndNamesWidgetsByClass) {
    struct FactCase {
        std::string_view toolkit;
        std::string_view version;
        bool windowRelative;
    };
    for (const auto& testCase : {FactCase{"GTK", "4.8.3", true}, FactCase{"gtk", "4.10", true}, FactCase{"gtk", "3.24.38", false},
                                 FactCase{"Qt", "6.4.2", false}, FactCase{"GTK", "", false}}) {
        BridgeFacts facts = bridgeFacts(testCase.toolkit, testCase.version);
        EXPECT_EQ(facts.windowRelativeExtents, testCase.windowRelative) << testCase.toolkit << " " << testCase.version;
        EXPECT_EQ(facts.namesWidgetsByClass, testCase.windowRelative);
        EXPECT_EQ(facts.clampsTextEndOffset, testCase.windowRelative);
    }
    EXPECT_FALSE(bridgeFacts("GAIL", "2.24.33").windowRelativeExtents);
    EXPECT_TRUE(bridgeFacts("GAIL", "2.24.33").menuItemsShowByExtents);
    EXPECT_FALSE(bridgeFacts("gtk", "3.24.38").menuItemsShowByExtents);
    EXPECT_TRUE(bridgeFacts("gtk", "3.24.38", "soffice").actionsNamedOneByOne);
    EXPECT_FALSE(bridgeFacts("gtk", "3.24.38", "gedit").actionsNamedOneByOne);
}

TEST(AtspiBridges, actionListsAreAskedOnlyOfBridgesThatAnswerThemSafely) {
    struct ListCase {
        std::string_view toolkit;
        std::string_view application;
        bool oneByOne;
    };
    for (const auto& testCase : {ListCase{"gtk", "soffice", true}, ListCase{"Gecko", "Firefox", true}, ListCase{"gecko", "Thunderbird", true},
                                 ListCase{"GECKO", "", true}, ListCase{"gtk", "gedit", false}, ListCase{"Chromium", "Chromium", false},
                                 ListCase{"Qt", "kate", false}, ListCase{"GAIL", "gimp", false}})
        EXPECT_EQ(bridgeFacts(testCase.toolkit, "", testCase.application).actionsNamedOneByOne, testCase.oneByOne)
            << testCase.toolkit << " " << testCase.application;
}

TEST(AtspiBridges, onlyBridgesCheckedToAnnounceEveryChangeAreMirrored) {
    struct MirrorCase {
        std::string_view toolkit;
        std::string_view version;
        std::string_view application;
        bool mirrored;
    };
    for (const auto& testCase : {MirrorCase{"gtk", "3.24.38", "gedit", true}, MirrorCase{"GTK", "3.24.38", "soffice", true},
                                 MirrorCase{"gtk", "4.8.3", "gnome-calculator", false}, MirrorCase{"Gecko", "115.0", "Firefox", false},
                                 MirrorCase{"Qt", "5.15.8", "kate", false}, MirrorCase{"GAIL", "2.24.33", "gimp", false},
                                 MirrorCase{"Chromium", "1.0", "Chromium", false}, MirrorCase{"gtk", "", "", false}})
        EXPECT_EQ(bridgeFacts(testCase.toolkit, testCase.version, testCase.application).announcesChanges, testCase.mirrored)
            << testCase.toolkit << " " << testCase.version << " " << testCase.application;
}

TEST(AtspiBridges, typeNamesAreNoLabels) {
    for (std::string_view name : {"GtkEntry", "GtkPasswordEntry", "GtkBuiltinIcon", "AdwGizmo", "NautilusGridCell", "NautilusToolbar", "GtkGLArea"})
        EXPECT_TRUE(isWidgetClassName(name)) << name;
    for (std::string_view name : {"Gtk", "Gtk entry", "Gtkentry", "GtkEntry!", "Save", "Sidebar", "OK", "PDF", "gtkEntry", "Open Recent", ""})
        EXPECT_FALSE(isWidgetClassName(name)) << name;
}

TEST(AtspiBridges, aLabelSpeltAsATypeNameKeepsItUnlessItIsGtksOwn) {
    struct NameCase {
        std::string_view name;
        std::string_view axRole;
        bool onlyClass;
    };
    for (const auto& testCase : {NameCase{"YouTube", "AXStaticText", false}, NameCase{"GitHub", "AXStaticText", false},
                                 NameCase{"GtkLabel", "AXStaticText", true}, NameCase{"GtkInscription", "AXStaticText", true},
                                 NameCase{"AdwGizmo", "AXGroup", true}, NameCase{"NautilusGridCell", "AXCell", true},
                                 NameCase{"GtkEntry", "AXTextField", true}, NameCase{"Save", "AXButton", false}, NameCase{"Save", "AXStaticText", false}})
        EXPECT_EQ(namesOnlyItsClass(testCase.name, testCase.axRole), testCase.onlyClass) << testCase.name << " " << testCase.axRole;
}

TEST(AtspiBridges, actionsThatAreNotTheElementsOwnAreLeftOut) {
    struct ForeignCase {
        std::vector<std::string> toolkit;
        std::vector<std::string> listed;
    };
    const std::vector<ForeignCase> cases{
        // GTK 4: the context menu's and the window's action groups on a label.
        {{"clipboard.copy", "selection.delete", "link.open", "menu.popup", "activate"}, {"AXPress"}},
        {{"view.zoom-in", "win.close", "click"}, {"AXPress"}},
        // Gecko: a click on the clickable ancestor, as it spells it.
        {{"click ancestor"}, {}},
        {{"clickAncestor", "jump"}, {"AXPress"}},
        {{"press", "ShowMenu"}, {"AXPress", "AXShowMenu"}},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(axActionNames("AXStaticText", testCase.toolkit, {}), testCase.listed) << testCase.toolkit.front();
    }
    const std::vector<std::string> labelActions{"clipboard.copy", "selection.delete", "link.open", "menu.popup", "activate"};
    EXPECT_EQ(toolkitActionIndex("AXStaticText", labelActions, "AXPress"), 4u);
}

TEST(AtspiRoleMapping, aPanelThatPopsUpForAnotherElementIsAMenu) {
    RoleContext popover{ATSPI_ROLE_PANEL, 0, ATSPI_ROLE_FRAME, 1, false, {}, true};
    EXPECT_EQ(axRoleFor(popover).role, "AXMenu");
    popover.popsUpForAnother = false;
    EXPECT_EQ(axRoleFor(popover).role, "AXGroup");
}

// Gecko keeps some twenty closed popups below its window, each a menu that
// is enabled and sensitive but never showing; the open context menu shows.
TEST(AtspiRoleMapping, onlyAShowingMenuBelowAWindowIsAnOpenPopup) {
    struct PopupCase {
        const char* name;
        AtspiRole role;
        AtspiStates states;
        bool open;
    };
    const AtspiStates closed = states({ATSPI_STATE_ENABLED, ATSPI_STATE_SENSITIVE});
    const AtspiStates shown = states({ATSPI_STATE_ENABLED, ATSPI_STATE_SENSITIVE, ATSPI_STATE_SHOWING, ATSPI_STATE_VISIBLE, ATSPI_STATE_FOCUSED});
    const std::vector<PopupCase> cases{
        {"open context menu", ATSPI_ROLE_MENU, shown, true},
        {"open popup menu", ATSPI_ROLE_POPUP_MENU, shown, true},
        {"closed context menu", ATSPI_ROLE_MENU, closed, false},
        // Left visible but no longer showing after Escape.
        {"closed, still visible", ATSPI_ROLE_MENU, states({ATSPI_STATE_VISIBLE, ATSPI_STATE_FOCUSED}), false},
        {"menu bar", ATSPI_ROLE_MENU_BAR, shown, false},
        {"tool bar", ATSPI_ROLE_TOOL_BAR, shown, false},
        {"panel", ATSPI_ROLE_PANEL, shown, false},
    };
    for (const auto& testCase : cases) EXPECT_EQ(isOpenPopupMenuOfWindow(testCase.role, testCase.states), testCase.open) << testCase.name;
}

TEST(AtspiRoleMapping, checkedValueIsOneTwoOrZero) {
    EXPECT_EQ(checkedValue(states({ATSPI_STATE_CHECKED})), 1);
    EXPECT_EQ(checkedValue(states({ATSPI_STATE_PRESSED})), 1);
    EXPECT_EQ(checkedValue(states({ATSPI_STATE_CHECKED, ATSPI_STATE_INDETERMINATE})), 2);
    EXPECT_EQ(checkedValue(0), 0);
}

}  // namespace
}  // namespace velmo::linux_desktop
