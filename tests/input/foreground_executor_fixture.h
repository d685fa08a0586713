/*
 * Gives executor tests a fresh fake desktop and a private lock path, and helpers to check what a
 * call left behind. SetUp installs the desktop and redirects the lock before the test body runs,
 * and TearDown removes that process-wide redirection. A test can hold the lock itself to provoke a
 * refusal, or prove afterwards that it was given back.
 */
#pragma once

// The fake desktop with the foreground input lock moved into a directory of
// the test's own, for the executors that take the lease.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "fake/fake_desktop.h"
#include "input/foreground_input_coordinator.h"
#include "protocol/service_error.h"
#include "temporary_directory.h"

namespace velmo::testing {

// Other exception types pass through and fail the test.
inline std::optional<VelmoComputerUseError> errorOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const VelmoComputerUseError& error) {
        return error;
    }
    return std::nullopt;
}

class ForegroundExecutorTest : public ::testing::Test {
protected:
    void SetUp() override {
        desktop = fake::FakeDesktop::install();
        ForegroundInputCoordinator::redirectLockPathForTests(lockPath());
    }
    void TearDown() override { ForegroundInputCoordinator::redirectLockPathForTests(std::nullopt); }

    // The locks subdirectory is left for acquire to create with the private mode it demands.
    std::string lockPath() const { return directory / "locks/foreground-input.lock"; }
    ForegroundInputCoordinator::Lease holdLock() const { return ForegroundInputCoordinator::acquire(lockPath(), 1.0); }
    // A held lock shows up as an exception from acquire. The temporary lease is dropped at once.
    void expectLockFree() const { EXPECT_TRUE(holdLock().held()); }

    void expectError(const std::function<void()>& call, VelmoComputerUseError::Case errorCase, const std::string& message) const {
        auto error = errorOf(call);
        // Leaves this helper before the empty optional is dereferenced; the calling test carries
        // on.
        ASSERT_TRUE(error.has_value()) << "expected: " << message;
        EXPECT_EQ(error->errorCase(), errorCase);
        EXPECT_EQ(error->humanMessage(), message);
    }

    std::vector<MouseEventType> postedMouseTypes() const {
        std::vector<MouseEventType> types;
        for (const auto& event : desktop.events->mouseEvents()) types.push_back(event.type);
        return types;
    }

    TemporaryDirectory directory;
    fake::FakeDesktop desktop;
};

}  // namespace velmo::testing
