// The desktop context summary on the fake desktop.

#include <gtest/gtest.h>

#include "observation/desktop_context_summary.h"
#include "observation/observation_fixture.h"
#include "protocol/service_error.h"

namespace velmo {
namespace {

using testing::ObservationTest;

// Where neither name nor bundle id is present, or no row fits (gedit), the answer is "unknown" and
// not an error. The two strings may disagree: the name "Terminal" wins although its id contains
// "mail", since rows are tried in order.
TEST(SurfaceClassification, rowsAreTriedInOrderWithBothTestsAndKnowLinuxDesktops) {
    struct Case {
        std::optional<std::string> name;
        std::optional<std::string> bundle;
        std::string surface;
    };
    const std::vector<Case> cases{
        {"Terminal", "com.example.mail", "terminal"},  // the terminal row comes first
        {"Research", "org.example.arcade", "browser"},  // "arc" is a substring
        {"Visual Studio Code", "code", "editor"},
        {"Tool", "org.example.codec", "unknown"},  // code in the id alone is no editor
        {"Files", "org.gnome.Nautilus", "finder"},
        {"Konsole", "org.kde.konsole", "terminal"},
        {"xterm", "xterm", "terminal"},
        {"Thunderbird", "org.mozilla.Thunderbird", "mail"},
        {"VSCodium", "codium", "editor"},
        {"Firefox ESR", "firefox-esr", "browser"},
        {"Web", "org.gnome.Epiphany", "browser"},
        {"Velmo", "com.velmo.app", "velmo"},
        {"gedit", "org.gnome.gedit", "unknown"},
        {std::nullopt, std::nullopt, "unknown"},
    };
    // The name is streamed so that a failing row can be told from the others; "-" stands in for an
    // absent name.
    for (const auto& testCase : cases) EXPECT_EQ(classifyActiveSurface(testCase.name, testCase.bundle), testCase.surface) << testCase.name.value_or("-");
}

class DesktopContextTest : public ObservationTest {};

// The phases build on each other, so their order matters: no frontmost application, then one
// without a window, then one with a window, then no permission. Confidence rises from unknown
// through medium to high.
TEST_F(DesktopContextTest, theThreeCasesOfTheFrontmostApplication) {
    // With nothing in front, the call still returns a filled summary whose reason says why the
    // application fields are absent.
    auto unavailable = AppStateExecutor::observeDesktopContextSummary();
    EXPECT_EQ(unavailable.reason, "frontmost_application_unavailable");
    EXPECT_EQ(unavailable.surfaceConfidence, "unknown");
    EXPECT_EQ(unavailable.activeSurface, "unknown");
    EXPECT_FALSE(unavailable.foregroundPid);
    EXPECT_TRUE(unavailable.selectedFiles.empty());
    EXPECT_EQ(unavailable.capturedAt, "2027-01-15T08:00:00Z");
    EXPECT_EQ(unavailable.permissionOwner, "desktop_control");

    // The application alone gives pid and name. The signature stays absent because no window has
    // been added yet.
    desktop.workspace->setFrontmost(editorPid);
    auto noWindow = AppStateExecutor::observeDesktopContextSummary();
    EXPECT_EQ(noWindow.reason, "frontmost_application_metadata_only");
    EXPECT_EQ(noWindow.surfaceConfidence, "medium");
    EXPECT_EQ(noWindow.foregroundPid, editorPid);
    EXPECT_EQ(noWindow.foregroundApp, "Editor");
    EXPECT_FALSE(noWindow.windowSignature);

    // An empty title is reported as absent, yet the signature keeps its place: the title field is
    // empty between two bars, as in "Editor|org.example.editor||pid=4242".
    addWindow("", {{"AXPosition", Point{10, 20}}, {"AXSize", Size{300, 200}}});
    auto untitled = AppStateExecutor::observeDesktopContextSummary();
    EXPECT_EQ(untitled.reason, "frontmost_application_ax_window");
    EXPECT_EQ(untitled.surfaceConfidence, "high");
    EXPECT_FALSE(untitled.foregroundWindowTitle);
    EXPECT_EQ(untitled.evidencePolicy, "metadata_only");
    EXPECT_EQ(untitled.windowSignature, "Editor|org.example.editor||pid=4242");
    EXPECT_EQ(untitled.foregroundWindowFrame, (BoundaryRect{10, 20, 300, 200}));

    // Missing permission is an exception, unlike a missing application or window. ADD_FAILURE is
    // reached only when the call returns normally.
    desktop.accessibility->setTrusted(false);
    try {
        AppStateExecutor::observeDesktopContextSummary();
        ADD_FAILURE() << "answered without accessibility";
    } catch (const VelmoComputerUseError& error) {
        EXPECT_EQ(error.humanMessage(), "Accessibility permission is required before VelmoComputerUseService can read desktop context.");
    }
}

// The fraction is dropped, not rounded: rounding .75 would give 08:00:01.
TEST(InternetDateTime, wholeSecondsInUtc) { EXPECT_EQ(internetDateTime(1800000000.75), "2027-01-15T08:00:00Z"); }

}  // namespace
}  // namespace velmo
