/*
 * Checks how an application's windows, menu bar menus, open menus and system colour panels are
 * turned into related surfaces. The first tests call the classification and text rules with plain
 * values. The others build a fake accessibility tree through the shared fixture, run a builder
 * over it and compare kinds, signatures and element ids. Every fixture test starts with a primary
 * window titled "Doc", so positions in the expected paths count that window too.
 */
#include "observation/related_surfaces.h"

#include "observation/accessibility_readers.h"
#include "observation/element_observation_cache.h"
#include "observation_fixture.h"

namespace velmo {
namespace {

using testing::Attributes;
using testing::ObservationTest;

// One row of the kind table: the three window attributes, each of which may be absent, and the
// kind expected for them.
struct KindCase {
    std::optional<std::string> role;
    std::optional<std::string> subrole;
    std::optional<std::string> title;
    const char* kind;
};

TEST(RelatedWindowKind, classifiesByTheFirstMatchingRow) {
    // Several rows would fit more than one kind, so they pin the order of the rules. "Colors" has
    // the standard subrole yet is a colour panel and not a plain window, and "Format palette" is a
    // palette although its floating subrole alone gives "floating_panel", as the "Inspector" row
    // shows. A role other than a window, or none, gives "ignored" whatever the title.
    const std::vector<KindCase> cases{
        {"AXWindow", "AXStandardWindow", "Colors", "system_color_panel"},
        {"AXWindow", "AXFloatingWindow", "Format palette", "palette"},
        {"AXWindow", "AXFloatingWindow", "Inspector", "floating_panel"},
        {"AXWindow", "AXDialog", "Save", "dialog"},
        {"AXWindow", std::nullopt, "Layers Panel", "panel"},
        {"AXWindow", std::nullopt, "Text colour", "palette"},
        {"AXWindow", "AXStandardWindow", "Document", "window"},
        {"AXGroup", std::nullopt, "Document", "ignored"},
        {std::nullopt, std::nullopt, std::nullopt, "ignored"},
    };
    for (const auto& testCase : cases) {
        // The title labels a failing row, and the dash stands in because the last row has no title
        // to print.
        EXPECT_EQ(relatedWindowKind(testCase.role, testCase.subrole, testCase.title), testCase.kind) << testCase.title.value_or("-");
    }
    EXPECT_EQ(relatedSurfaceElementBudget("system_color_panel"), 260);
    EXPECT_EQ(relatedSurfaceElementBudget("floating_panel"), 180);
    EXPECT_EQ(relatedSurfaceElementBudget("dialog"), 120);
}

TEST(RelatedMenus, formattingMenusAreRecognisedByTitleOrContent) {
    // The same "Edit" menu is accepted with "Stroke Width" inside and refused with "Undo", so the
    // content decides there. "Format" is accepted with no items at all, so its title is enough.
    AppStateElement item;
    item.label = "Stroke Width";
    EXPECT_TRUE(shouldProjectRelatedMenuSurface("Edit", {item}));
    EXPECT_TRUE(shouldProjectRelatedMenuSurface("Format", {}));
    item.label = "Undo";
    EXPECT_FALSE(shouldProjectRelatedMenuSurface("Edit", {item}));
}

TEST(RelatedMenus, textCollectionStopsAtItsLimit) {
    AppStateElement element;
    element.label = "label";
    element.valueSummary = "value";
    // Every element yields two texts, its label and its value, so 30 elements could give 60. A
    // limit of 40 is reached exactly after 20 of them.
    std::vector<AppStateElement> elements(30, element);
    EXPECT_EQ(collectElementText(elements, 40).size(), 40u);
    elements[0].children = std::vector<AppStateElement>(30, element);
    // An odd limit shows that the check falls between elements and not between texts. After 20
    // elements there are 40 texts, still under 41, so one more element adds its pair and the
    // result is 42. Callers must therefore allow for one text above the limit.
    auto texts = collectElementText(elements, 41);
    EXPECT_EQ(texts.size(), 42u);
}

// Adds the primary window that the window builders must leave out of their results. The menu tests
// inherit it as the application's first child.
class RelatedSurfacesTest : public ObservationTest {
protected:
    std::string primarySignature() { return windowSignature(editor, primary); }
    void SetUp() override {
        // The base fixture is prepared first, because addWindow and the editor record come from
        // it.
        ObservationTest::SetUp();
        primary = addWindow("Doc");
    }
    AXElement primary;
};

// The second "Doc" window is a different element but has the primary's signature, so it is skipped
// too: the comparison is by signature and not by element. Of four windows two remain, and overlay
// mode then drops the one whose kind is "window".
TEST_F(RelatedSurfacesTest, relatedWindowsSkipThePrimarySignatureAndPlainWindowsInOverlayMode) {
    addWindow("Doc");  // same title, same signature
    AXElement inspector = addWindow("Inspector", {{"AXSubrole", std::string("AXFloatingWindow")}});
    addButton(inspector, "Bold");
    addWindow("Second document", {{"AXSubrole", std::string("AXStandardWindow")}});

    auto all = buildRelatedWindowSurfaces(editor, primarySignature(), false, false);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].kind, "floating_panel");
    // The signature joins the application's name, its bundle id, the window title and the pid, so
    // two windows with one title in one process can't be told apart by it.
    EXPECT_EQ(all[0].windowSignature, "Editor|org.example.editor|Inspector|pid=4242");
    EXPECT_EQ(all[0].ownerPid, 4242);
    ASSERT_EQ(all[0].elements.size(), 1u);
    // The 2 is the window's position among all the windows, counting the two skipped ones, and the
    // 0 is the button's position inside it. Numbering only the reported windows would give 0 here
    // and point to the wrong window.
    EXPECT_TRUE(all[0].elements[0].elementId.find(":/related/2/0:") != std::string::npos);
    EXPECT_EQ(all[1].kind, "window");

    auto overlays = buildRelatedWindowSurfaces(editor, primarySignature(), true, false);
    ASSERT_EQ(overlays.size(), 1u);
    EXPECT_EQ(overlays[0].kind, "floating_panel");
}

TEST_F(RelatedSurfacesTest, eachFamilyStopsAtFour) {
    // All five titles contain "Panel" and differ from "Doc", so five windows qualify and it is the
    // cap that leaves four.
    for (int index = 0; index < 5; ++index) addWindow("Panel " + std::to_string(index));
    EXPECT_EQ(buildRelatedWindowSurfaces(editor, primarySignature(), false, false).size(), 4u);
}

TEST_F(RelatedSurfacesTest, menuBarMenusAreWalkedButOnlyFormattingMenusReported) {
    AXElement application = accessibility().addApplication(editorPid);
    AXElement menuBar = accessibility().addElement(application, {{"AXRole", std::string("AXMenuBar")}});
    // The bar is attached twice, as a child and as the attribute that names the application's menu
    // bar.
    accessibility().setAttribute(application, "AXMenuBar", menuBar);
    AXElement file = accessibility().addElement(menuBar, {{"AXRole", std::string("AXMenuBarItem")}, {"AXTitle", std::string("File")}});
    addButton(file, "Open");
    AXElement untitled = accessibility().addElement(menuBar, {{"AXRole", std::string("AXMenuBarItem")}});
    // The item has no title, so only its content, "Fill colour", can make it a formatting menu.
    addButton(untitled, "Fill colour");

    // The count is taken before the call because the cache is shared and may already hold
    // elements. A growth of two means that both buttons were observed, including "Open" in the
    // File menu, which is then not reported.
    std::size_t before = ElementObservationCache::shared().count();
    auto menus = buildRelatedMenuSurfaces(editor);
    EXPECT_EQ(ElementObservationCache::shared().count(), before + 2);
    ASSERT_EQ(menus.size(), 1u);
    // A missing title is replaced by one made from the item's position in the bar, counted from
    // zero: File is 0 and this item is 1.
    EXPECT_EQ(menus[0].title, "menu-1");
    EXPECT_EQ(menus[0].windowSignature, "Editor|org.example.editor|menu|menu-1");
    EXPECT_EQ(menus[0].kind, "menu");
    ASSERT_EQ(menus[0].elements.size(), 1u);
    EXPECT_TRUE(menus[0].elements[0].elementId.find(":/menu/1/0:") != std::string::npos);
}

TEST_F(RelatedSurfacesTest, openMenusComeFromSelectedBarItemsThenContextMenus) {
    AXElement application = accessibility().addApplication(editorPid);
    AXElement menuBar = accessibility().addElement(application, {{"AXRole", std::string("AXMenuBar")}});
    accessibility().setAttribute(application, "AXMenuBar", menuBar);
    // File is not selected, so it gives no root, but it still takes position 0 and leaves Edit at
    // "/openmenu/bar/1".
    accessibility().addElement(menuBar, {{"AXRole", std::string("AXMenuBarItem")}, {"AXTitle", std::string("File")}});
    AXElement edit = accessibility().addElement(menuBar, {{"AXRole", std::string("AXMenuBarItem")}, {"AXTitle", std::string("Edit")}, {"AXSelected", true}});
    accessibility().addElement(edit, {{"AXRole", std::string("AXMenu")}});
    accessibility().addElement(application, {{"AXRole", std::string("AXMenu")}});  // the application's third child

    auto roots = openMenuRoots(editor);
    ASSERT_EQ(roots.size(), 2u);
    EXPECT_EQ(roots[0].title, "Edit");
    EXPECT_EQ(roots[0].path, "/openmenu/bar/1");
    // The title counts from one and the path from zero. The application's children are the "Doc"
    // window, the menu bar and this menu, so position 2 becomes "context menu 3".
    EXPECT_EQ(roots[1].title, "context menu 3");
    EXPECT_EQ(roots[1].path, "/openmenu/app/2");
    auto surfaces = buildOpenMenuSurfaces(editor, false);
    ASSERT_EQ(surfaces.size(), 2u);
    EXPECT_EQ(surfaces[0].windowSignature, "Editor|org.example.editor|open_menu|Edit");
}

TEST_F(RelatedSurfacesTest, aBarItemThatIsItsOwnMenuIsTheOpenMenusRoot) {
    // GTK: the open item lists the menu's items itself and names itself as its menu.
    AXElement application = accessibility().addApplication(editorPid);
    AXElement menuBar = accessibility().addElement(application, {{"AXRole", std::string("AXMenuBar")}});
    accessibility().setAttribute(application, "AXMenuBar", menuBar);
    AXElement file = accessibility().addElement(menuBar, {{"AXRole", std::string("AXMenuBarItem")}, {"AXTitle", std::string("File")}, {"AXSelected", true}});
    // The item refers to itself as its menu, so the builder has to take the item as the root and
    // list its button once. The expected path has just the bar position and the button's position,
    // with no level for a separate menu.
    accessibility().setAttribute(file, "AXMenu", file);
    addButton(file, "Open");

    auto surfaces = buildOpenMenuSurfaces(editor, false);
    ASSERT_EQ(surfaces.size(), 1u);
    EXPECT_EQ(surfaces[0].title, "File");
    ASSERT_EQ(surfaces[0].elements.size(), 1u);
    EXPECT_EQ(surfaces[0].elements[0].label, "Open");
    EXPECT_TRUE(surfaces[0].elements[0].elementId.find(":/openmenu/bar/0/0:") != std::string::npos);

    // The item still names itself as its menu, so this shows that the selected state alone decides
    // whether it counts as open.
    accessibility().setAttribute(file, "AXSelected", false);  // closed again
    EXPECT_TRUE(openMenuRoots(editor).empty());
}

TEST_F(RelatedSurfacesTest, colourPanelsAreSearchedOnlyInSystemApplications) {
    // Both applications get the same window titled "Colors", so the bundle id is the difference
    // that decides which one is searched.
    for (auto [pid, bundle] : {std::pair<pid_t, const char*>{500, "com.apple.ColorSync"}, std::pair<pid_t, const char*>{501, "org.example.paint"}}) {
        RunningApplication owner{pid, "Owner", std::string(bundle), std::nullopt, std::nullopt, false};
        desktop.workspace->addApplication(owner);
        accessibility().addWindow(pid, {{"AXRole", std::string("AXWindow")}, {"AXTitle", std::string("Colors")}});
    }
    auto panels = buildSystemColorPanelSurfaces(editorPid);
    ASSERT_EQ(panels.size(), 1u);
    EXPECT_EQ(panels[0].ownerPid, 500);
    EXPECT_EQ(panels[0].kind, "system_color_panel");
    auto resolvable = resolvableSystemColorPanelSurfaces(editorPid);
    ASSERT_EQ(resolvable.size(), 1u);
    // The path holds the owner's pid and then the window's position, because the panel belongs to
    // a process other than the editor.
    EXPECT_EQ(resolvable[0].path, "/system-color/500/0");
}

}  // namespace
}  // namespace velmo
