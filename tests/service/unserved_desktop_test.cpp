// What a refusal says on a desktop the backend cannot serve.

#include <gtest/gtest.h>

#include "service/unserved_desktop.h"

namespace velmo {
namespace {

using Case = VelmoComputerUseError::Case;

constexpr const char* shortfall = "The desktop is a Wayland session (wayland-0) whose compositor is not GNOME Shell.";

class UnservedDesktopTest : public ::testing::Test {
protected:
    void TearDown() override { noteUnservedDesktop(std::nullopt); }
};

TEST_F(UnservedDesktopTest, desktopRefusalsSayWhatIsMissingAndKeepTheirCode) {
    noteUnservedDesktop(shortfall);
    for (Case errorCase : {Case::axDenied, Case::staleElement, Case::osEventFailed, Case::targetIntercepted, Case::foregroundRequired,
                           Case::foregroundInputBusy, Case::ocrEngineUnavailable}) {
        VelmoComputerUseError said = inLightOfTheDesktop({errorCase, "No window is at the point."});
        EXPECT_EQ(said.errorCase(), errorCase);
        EXPECT_EQ(said.humanMessage(), std::string("No window is at the point. ") + shortfall);
    }
}

TEST_F(UnservedDesktopTest, refusalsOfTheRequestItselfAndThoseOfAServedDesktopPassUnchanged) {
    noteUnservedDesktop(shortfall);
    for (Case errorCase : {Case::invalidArgument, Case::decodeFailed, Case::unimplemented}) {
        EXPECT_EQ(inLightOfTheDesktop({errorCase, "zone"}).humanMessage(), VelmoComputerUseError(errorCase, "zone").humanMessage());
    }
    noteUnservedDesktop(std::nullopt);
    EXPECT_EQ(inLightOfTheDesktop(VelmoComputerUseError::axDenied("denied")).humanMessage(), "denied");
}

}  // namespace
}  // namespace velmo
