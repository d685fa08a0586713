#include "observation/accessibility_readers.h"

#include "observation/observation_messages.h"
#include "observation_fixture.h"
#include "protocol/service_error.h"

namespace velmo {
namespace {

using testing::ObservationTest;

class ReadersTest : public ObservationTest {};

TEST_F(ReadersTest, stringReaderDescribesNumbersAndRefusesOtherTypes) {
    AXElement window = addWindow("Doc");
    // A whole number loses its fraction, so 5.0 reads as "5" while 0.25 stays "0.25".
    accessibility().setAttribute(window, "AXValue", 5.0);
    EXPECT_EQ(axStringAttribute(window, "AXValue"), "5");
    accessibility().setAttribute(window, "AXValue", 0.25);
    EXPECT_EQ(axStringAttribute(window, "AXValue"), "0.25");
    // A boolean is not described as text, although a number is; only the boolean reader accepts
    // it.
    accessibility().setAttribute(window, "AXValue", true);
    EXPECT_EQ(axStringAttribute(window, "AXValue"), std::nullopt);
    EXPECT_EQ(axBoolAttribute(window, "AXValue"), true);
    accessibility().failAttribute(window, "AXTitle", AXStatus::cannotComplete);
    EXPECT_EQ(axStringAttribute(window, "AXTitle"), std::nullopt);
}

TEST_F(ReadersTest, frameNeedsBothPositionAndSizeOfTheRightKind) {
    AXElement window = addWindow("Doc", {{"AXPosition", Point{10, 20}}, {"AXSize", Size{300, 200}}});
    EXPECT_EQ(axFrame(window), (BoundaryRect{10, 20, 300, 200}));
    // The position is still good, but a point where a size belongs leaves no frame at all rather
    // than a partial one.
    accessibility().setAttribute(window, "AXSize", Point{1, 1});
    EXPECT_EQ(axFrame(window), std::nullopt);
}

TEST_F(ReadersTest, actionNamesLoseEveryAXAndKeepTheirOrder) {
    AXElement window = addWindow("Doc");
    // The letters AX go wherever they stand, so "customAXThing" becomes "customthing", and the
    // rest is put in lower case. The repeated press stays twice.
    AXElement button = accessibility().addElement(window, {}, {"AXShowMenu", "AXPress", "AXPress", "customAXThing"});
    EXPECT_EQ(axActionNames(button), (std::vector<std::string>{"showmenu", "press", "press", "customthing"}));
}

// The fake desktop's read carries the typed role of the role it reads, as
// the desktop's does; an element without a role is of no kind decisions know.
TEST_F(ReadersTest, anElementReadCarriesTheKindOfItsRole) {
    AXElement window = addWindow("Doc");
    AXElement secure = accessibility().addElement(window, {{"AXRole", std::string("AXSecureTextField")}});
    AXElement button = accessibility().addElement(window, {{"AXRole", std::string("AXButton")}});
    AXElement roleless = accessibility().addElement(window, {{"AXTitle", std::string("Nameless")}});
    EXPECT_EQ(axRead(window).roleKind, AXRoleKind::window);
    EXPECT_EQ(axRead(secure).roleKind, AXRoleKind::secureTextField);
    EXPECT_EQ(axRead(button).roleKind, AXRoleKind::other);
    EXPECT_EQ(axRead(roleless).role, std::nullopt);
    EXPECT_EQ(axRead(roleless).roleKind, AXRoleKind::other);
}

// The fake desktop reads an element whole attribute by attribute: a
// scripted failure of one drops that field alone, and an element that is
// gone or silent fails as its role read fails.
TEST_F(ReadersTest, anElementReadWholeHoldsEachAttributeAndFailsOnlyAsItsRoleDoes) {
    AXElement window = addWindow("Doc");
    AXElement field = accessibility().addElement(window,
                                                 {{"AXRole", std::string("AXTextField")},
                                                  {"AXSubrole", std::string("AXSearchField")},
                                                  {"AXTitle", 3.0},
                                                  {"AXDescription", std::string("Find")},
                                                  {"AXIdentifier", std::string("find-entry")},
                                                  {"AXValue", std::string("needle")},
                                                  {"AXPosition", Point{5, 6}},
                                                  {"AXSize", Size{70, 20}},
                                                  {"AXEnabled", true},
                                                  {"AXFocused", false},
                                                  {"AXSelected", true}},
                                                 {"AXPress", "AXShowMenu"});
    AXElementRead whole = axRead(field, {.value = true, .actions = true});
    EXPECT_EQ(whole.role, "AXTextField");
    EXPECT_EQ(whole.subrole, "AXSearchField");
    EXPECT_EQ(whole.title, "3");
    EXPECT_EQ(whole.description, "Find");
    EXPECT_EQ(whole.help, std::nullopt);
    EXPECT_EQ(whole.identifier, "find-entry");
    EXPECT_EQ(valueText(whole.value), "needle");
    EXPECT_EQ(boundaryRect(whole.frame), (BoundaryRect{5, 6, 70, 20}));
    EXPECT_EQ(whole.enabled, true);
    EXPECT_EQ(whole.focused, false);
    EXPECT_EQ(whole.selected, true);
    EXPECT_EQ(whole.parent, window);
    EXPECT_EQ(whole.actions, (std::vector<std::string>{"AXPress", "AXShowMenu"}));
    AXElementRead narrow = axRead(field);
    EXPECT_EQ(narrow.value, std::nullopt) << "the value is read only when asked for";
    EXPECT_TRUE(narrow.actions.empty()) << "the actions are read only when asked for";

    accessibility().failAttribute(field, "AXSize", AXStatus::cannotComplete);
    auto partly = axElementRead(field);
    ASSERT_EQ(partly.status, AXStatus::success);
    EXPECT_EQ(partly.value->frame, std::nullopt);
    EXPECT_EQ(partly.value->title, "3");
    accessibility().failAttribute(field, "AXRole", AXStatus::cannotComplete);
    EXPECT_EQ(axElementRead(field).status, AXStatus::cannotComplete);
    EXPECT_EQ(axElementRead({"pid:1", "/gone"}).status, AXStatus::invalidElement);
    accessibility().silenceApplication(editorPid);
    EXPECT_EQ(axElementRead(window).status, AXStatus::cannotComplete);
}

struct ResolutionCase {
    const char* name;
    std::optional<std::string> focusedTitle;  // none: no focused window
    std::vector<std::string> windowTitles;
    std::optional<std::string> requested;
    std::string expectedTitle;
};

TEST_F(ReadersTest, windowResolutionPrefersTheMatchingFocusedWindowThenTheListThenItsHead) {
    // In the second case the focused "Quarterly Report" wins because it contains "Report", even
    // though the list begins with an exact match. In the third the focused "Other" does not
    // contain "Notes", so the list is searched and gives "Notes 2". The last case writes the
    // accented letter as one code point in the title and as two in the request, so a comparison of
    // bytes would miss it.
    const std::vector<ResolutionCase> cases{
        {"focused wins without a title", "Focused", {"First", "Focused"}, std::nullopt, "Focused"},
        {"focused wins when it contains the title", "Quarterly Report", {"Report", "Quarterly Report"}, "Report", "Quarterly Report"},
        {"list match when focused does not contain it", "Other", {"First", "Notes 2"}, "Notes", "Notes 2"},
        {"no match falls back to the first", "Other", {"First", "Second"}, "Missing", "First"},
        {"empty title behaves as none", "Focused", {"First", "Focused"}, "", "Focused"},
        {"no focus and no title takes the first", std::nullopt, {"First", "Second"}, std::nullopt, "First"},
        {"canonically equivalent titles match", std::nullopt, {"First", "Caf\u00e9 menu"}, "Cafe\u0301", "Caf\u00e9 menu"},
    };
    for (const auto& testCase : cases) {
        // Called by hand because the framework runs it once for the whole test; windows of one
        // case would otherwise still be listed in the next.
        SetUp();
        AXElement application = accessibility().addApplication(editorPid);
        std::vector<AXElement> windows;
        for (const auto& title : testCase.windowTitles) windows.push_back(addWindow(title));
        if (testCase.focusedTitle) {
            for (std::size_t index = 0; index < windows.size(); ++index) {
                if (testCase.windowTitles[index] == *testCase.focusedTitle) accessibility().setAttribute(application, "AXFocusedWindow", windows[index]);
            }
        }
        AXElement resolved = resolveWindow(editor, testCase.requested);
        EXPECT_EQ(axStringAttribute(resolved, "AXTitle"), testCase.expectedTitle) << testCase.name;
    }
}

TEST_F(ReadersTest, windowResolutionFailsWithoutWindowsEvenWithATitle) {
    try {
        resolveWindow(editor, std::string("Doc"));
        // Reached only if nothing was thrown; without it a call that returned a window would pass
        // unnoticed.
        FAIL() << "resolved a window";
    } catch (const VelmoComputerUseError& error) {
        EXPECT_EQ(error.code(), "os_event_failed");
        EXPECT_EQ(error.humanMessage(), "window_missing");
    }
}

TEST_F(ReadersTest, signatureNamesApplicationBundleTitleAndPid) {
    AXElement titled = addWindow("Notes");
    EXPECT_EQ(windowSignature(editor, titled), "Editor|org.example.editor|Notes|pid=4242");
    // The title follows the rule of the string reader, so the number 7.0 appears as "7".
    accessibility().setAttribute(titled, "AXTitle", 7.0);
    EXPECT_EQ(windowSignature(editor, titled), "Editor|org.example.editor|7|pid=4242");
    // An empty title stays empty between the bars; only a missing one is written as "untitled".
    accessibility().setAttribute(titled, "AXTitle", std::string());
    EXPECT_EQ(windowSignature(editor, titled), "Editor|org.example.editor||pid=4242");
    accessibility().removeAttribute(titled, "AXTitle");
    EXPECT_EQ(windowSignature(editor, titled), "Editor|org.example.editor|untitled|pid=4242");

    RunningApplication anonymous{77, std::nullopt, std::nullopt, std::nullopt, std::nullopt, false};
    EXPECT_EQ(windowSignature(anonymous, titled), "unknown|unknown|untitled|pid=77");
    // An empty bundle identifier does not become "unknown" for this application: a fixed
    // identifier takes its place.
    RunningApplication development{78, "Velmo", std::string(), std::nullopt, "/opt/velmo/Velmo-Desktop.bin", false};
    EXPECT_EQ(windowSignature(development, titled), "Velmo|com.velmo.app|untitled|pid=78");
}

TEST_F(ReadersTest, displayNameFallsBackThroughTheURLs) {
    // With no name set, the path passed in comes first, then the executable, then the bundle path,
    // and each loses its folders and its last extension only, so the desktop file keeps the dots
    // inside its name. Clearing one field after another below uncovers the next source.
    RunningApplication application{1, std::nullopt, std::nullopt, "/usr/share/applications/org.gnome.gedit.desktop", "/usr/bin/gedit", false};
    EXPECT_EQ(appDisplayName(application, std::nullopt), "gedit");
    EXPECT_EQ(appDisplayName(application, std::string("/opt/Tool.app")), "Tool");
    application.executablePath.reset();
    EXPECT_EQ(appDisplayName(application, std::nullopt), "org.gnome.gedit");
    application.bundlePath.reset();
    EXPECT_EQ(appDisplayName(application, std::nullopt), "Unknown App");
    // An empty name is still a name, so it is returned as it is and no path is tried.
    application.localizedName = "";
    EXPECT_EQ(appDisplayName(application, std::nullopt), "");
}

}  // namespace
}  // namespace velmo
