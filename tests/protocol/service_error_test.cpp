/*
 * Pins what callers can read from an error value: its code text, its recoverable flag and its
 * human message. One table checks code and flag for ten factory functions, and two further tests
 * check the messages. The message handling differs by factory: unimplemented builds a sentence
 * around the stage name it is given, while the two others tested hand the caller's text back
 * unchanged.
 */
#include <gtest/gtest.h>

#include "protocol/service_error.h"

namespace velmo {
namespace {

struct ErrorCase {
    VelmoComputerUseError error;
    const char* code;
    bool recoverable;
};

TEST(VelmoComputerUseError, everyCaseHasItsCodeAndRecoverableFlag) {
    const std::vector<ErrorCase> cases{
        {VelmoComputerUseError::unimplemented("x"), "unimplemented", true},
        {VelmoComputerUseError::decodeFailed("m"), "decode_failed", false},
        {VelmoComputerUseError::invalidArgument("m"), "invalid_argument", false},
        {VelmoComputerUseError::axDenied("m"), "ax_denied", true},
        {VelmoComputerUseError::staleElement("m"), "stale_element", true},
        {VelmoComputerUseError::osEventFailed("m"), "os_event_failed", true},
        {VelmoComputerUseError::targetIntercepted("m"), "target_intercepted", true},
        {VelmoComputerUseError::ocrEngineUnavailable("m"), "ocr_engine_unavailable", true},
        {VelmoComputerUseError::foregroundRequired("m"), "foreground_required", true},
        {VelmoComputerUseError::foregroundInputBusy("m"), "foreground_input_busy", true},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(testCase.error.code(), testCase.code);
        // The code is streamed into the failure text because a bare true/false mismatch would not
        // tell which row of the table failed.
        EXPECT_EQ(testCase.error.recoverable(), testCase.recoverable) << testCase.code;
    }
}

TEST(VelmoComputerUseError, unimplementedNamesItsStage) {
    EXPECT_EQ(VelmoComputerUseError::unimplemented("observe_app_state").humanMessage(), "Stage observe_app_state is not implemented in this build.");
}

TEST(VelmoComputerUseError, otherMessagesPassUnchanged) {
    std::string message = "Another Velmo operation owns foreground input; retry after it completes.";
    EXPECT_EQ(VelmoComputerUseError::foregroundInputBusy(message).humanMessage(), message);
    // An empty message stays empty, with no default text put in its place.
    EXPECT_EQ(VelmoComputerUseError::staleElement("").humanMessage(), "");
}

}  // namespace
}  // namespace velmo
