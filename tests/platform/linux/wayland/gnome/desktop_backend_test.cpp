// Which backend serves the desktop, and what the service says when none can.

#include <gtest/gtest.h>

#include "platform/linux/wayland/gnome/session/desktop_backend.h"

namespace velmo::linux_desktop {
namespace {

struct SessionCase {
    const char* sessionType;
    const char* waylandDisplay;
    bool wayland;
};

TEST(WaylandSessionTest, isNamedBySessionTypeElseByAWaylandDisplay) {
    for (const auto& c : {SessionCase{"wayland", "", true}, SessionCase{"wayland", "wayland-0", true}, SessionCase{"x11", "wayland-0", false},
                          SessionCase{"", "wayland-0", true}, SessionCase{"tty", "wayland-1", true}, SessionCase{"", "", false},
                          SessionCase{"x11", "", false}}) {
        EXPECT_EQ(isWaylandSession(c.sessionType, c.waylandDisplay), c.wayland) << c.sessionType << " " << c.waylandDisplay;
    }
}

DesktopSessionFacts gnomeFacts() {
    DesktopSessionFacts facts;
    facts.wayland = true;
    facts.waylandDisplay = "wayland-0";
    facts.gnomeShell = true;
    facts.extensionInstalled = true;
    facts.extensionState = static_cast<int>(ShellExtensionState::enabled);
    facts.extensionAnswers = true;
    return facts;
}

struct ChoiceCase {
    const char* name;
    DesktopSessionFacts facts;
    DesktopBackend backend;
    // Words the description must hold: what is missing, and what to do.
    std::vector<std::string> says;
};

DesktopSessionFacts with(DesktopSessionFacts facts, auto change) {
    change(facts);
    return facts;
}

class DesktopBackendChoiceTest : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(DesktopBackendChoiceTest, servesWhatAnswersAndOtherwiseNamesWhatIsMissing) {
    const auto& c = GetParam();
    auto choice = chooseDesktopBackend(c.facts);
    EXPECT_EQ(choice.backend, c.backend) << c.name;
    for (const auto& words : c.says) EXPECT_NE(choice.description.find(words), std::string::npos) << c.name << ": " << choice.description;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DesktopBackendChoiceTest,
    ::testing::Values(
        ChoiceCase{"x11", DesktopSessionFacts{}, DesktopBackend::x11, {"X11"}},
        ChoiceCase{"gnome", gnomeFacts(), DesktopBackend::gnomeWayland, {"GNOME Shell", "wayland-0", "velmo-windows@velmo"}},
        ChoiceCase{"another compositor", with(gnomeFacts(), [](auto& f) { f.gnomeShell = false; }), DesktopBackend::unservedWayland,
                   {"not GNOME Shell", "wayland-0"}},
        ChoiceCase{"not installed",
                   with(gnomeFacts(), [](auto& f) { f.extensionAnswers = false, f.extensionInstalled = false, f.extensionState.reset(); }),
                   DesktopBackend::unservedWayland, {"not installed", "scripts/install-gnome-extension", "log out and in again"}},
        ChoiceCase{"installed after the shell started",
                   with(gnomeFacts(), [](auto& f) { f.extensionAnswers = false, f.extensionState.reset(); }), DesktopBackend::unservedWayland,
                   {"started before", "log out and in again"}},
        ChoiceCase{"disabled",
                   with(gnomeFacts(), [](auto& f) { f.extensionAnswers = false, f.extensionState = static_cast<int>(ShellExtensionState::disabled); }),
                   DesktopBackend::unservedWayland, {"not enabled", "gnome-extensions enable velmo-windows@velmo"}},
        ChoiceCase{"failed",
                   with(gnomeFacts(), [](auto& f) { f.extensionAnswers = false, f.extensionState = static_cast<int>(ShellExtensionState::error); }),
                   DesktopBackend::unservedWayland, {"failed in GNOME Shell"}},
        ChoiceCase{"out of date",
                   with(gnomeFacts(), [](auto& f) { f.extensionAnswers = false, f.extensionState = static_cast<int>(ShellExtensionState::outOfDate); }),
                   DesktopBackend::unservedWayland, {"does not support this version"}},
        ChoiceCase{"enabled but silent", with(gnomeFacts(), [](auto& f) { f.extensionAnswers = false; }), DesktopBackend::unservedWayland,
                   {"does not answer"}}),
    [](const auto& param) {
        std::string name = param.param.name;
        for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

}  // namespace
}  // namespace velmo::linux_desktop
