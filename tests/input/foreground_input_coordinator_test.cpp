/*
 * Exercises the lock that lets one foreground operation at a time drive the input, using real
 * files, links and processes in a temporary directory. An acquire is checked in stages: recent
 * user input refuses it before the disk is touched, then the directory and the lock file must be
 * private and owned by this user, and last the lock itself must be free. The tests tell retryable
 * busy answers from refusals of the place, and check that a lease or a refusal leaves no
 * descriptor behind.
 */
#include "input/foreground_input_coordinator.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>

#include "fake/fake_desktop.h"
#include "input/lock_holder.h"
#include "protocol/service_error.h"
#include "temporary_directory.h"

namespace velmo {
namespace {

using Coordinator = ForegroundInputCoordinator;
namespace fs = std::filesystem;

const std::string userInputActive = "User input is active; foreground automation was not started.";
const std::string ownedElsewhere = "Another Velmo operation owns foreground input; retry after it completes.";

// Well above the 0.3 second threshold, so tests that pass it get beyond the user input check and
// reach the file checks.
constexpr double idle = 5.0;

// The error the call threw, or nothing when it succeeded.
std::optional<VelmoComputerUseError> errorOf(const std::function<void()>& call) {
    // Only the service's own error is turned into a value; a std::system_error, for instance, goes
    // on to the caller.
    try {
        call();
    } catch (const VelmoComputerUseError& error) {
        return error;
    }
    return std::nullopt;
}

// The message matters as much as the case, since recent user input and a lock held elsewhere share
// the same error case.
void expectBusy(const std::function<void()>& call, const std::string& message) {
    auto error = errorOf(call);
    ASSERT_TRUE(error.has_value()) << "expected: " << message;
    EXPECT_EQ(error->errorCase(), VelmoComputerUseError::Case::foregroundInputBusy);
    EXPECT_EQ(error->payload(), message);
}

// A lock place somebody else could control is refused as such, naming the
// place and why, never as "busy": a busy answer would have the client retry
// for ever while nothing says what is wrong.
void expectUnsafePlace(const std::function<void()>& call, const std::string& place, const std::string& reason) {
    auto error = errorOf(call);
    ASSERT_TRUE(error.has_value()) << "expected a refusal of " << place;
    EXPECT_EQ(error->errorCase(), VelmoComputerUseError::Case::osEventFailed) << error->payload();
    // The trailing space ends the match at the full place. A refusal naming
    // link/foreground-input.lock would not pass for one naming link.
    EXPECT_NE(error->payload().find(place + " "), std::string::npos) << error->payload();
    EXPECT_NE(error->payload().find("(" + reason + ")"), std::string::npos) << error->payload();
}

// Listing the directory opens a descriptor of its own, which is counted too. That adds the same
// amount to each call, so only differences between two counts mean anything.
std::size_t openDescriptorCount() {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

fs::perms permissionsOf(const std::string& path) { return fs::status(path).permissions() & fs::perms::mask; }

class ForegroundInputCoordinatorTest : public ::testing::Test {
protected:
    // Not created by the fixture: a test either lets acquire make it or first plants something of
    // its own at this path.
    std::string lockDirectory() const { return directory / "com.velmo.computer-use-test"; }
    std::string lockPath() const { return lockDirectory() + "/foreground-input.lock"; }

    testing::TemporaryDirectory directory;
};

TEST(ForegroundInputLockPath, isNamedAfterTheEffectiveUserUnderTmp) {
    EXPECT_EQ(Coordinator::defaultLockPath(), "/tmp/com.velmo.computer-use-" + std::to_string(::geteuid()) + "/foreground-input.lock");
}

TEST_F(ForegroundInputCoordinatorTest, idleTimeBelowThreeTenthsOfASecondIsRefusedWithoutTouchingTheDisk) {
    // NaN is in the list because every ordered comparison with it is false: a plain "idle < 0.3"
    // test would let it through.
    for (double activeIdle : {0.29, 0.0, -1.0, std::nan("")}) {
        expectBusy([&] { Coordinator::acquire(lockPath(), activeIdle); }, userInputActive);
    }
    // The missing directory shows that the idle check comes before any directory is created.
    EXPECT_FALSE(fs::exists(lockDirectory()));
}

TEST_F(ForegroundInputCoordinatorTest, idleTimeOfExactlyThreeTenthsOfASecondPasses) {
    EXPECT_TRUE(Coordinator::acquire(lockPath(), 0.3).held());
}

TEST_F(ForegroundInputCoordinatorTest, measuredIdleTimeIsTheMostRecentPhysicalInput) {
    auto desktop = fake::FakeDesktop::install();
    // With no idle time passed, acquire measures it from the installed desktop: 0.1 seconds is
    // below 0.3 and refused, 30 seconds passes.
    desktop.events->setSecondsSinceLastInput(0.1);
    expectBusy([&] { Coordinator::acquire(lockPath()); }, userInputActive);
    desktop.events->setSecondsSinceLastInput(30);
    EXPECT_TRUE(Coordinator::acquire(lockPath()).held());
}

TEST_F(ForegroundInputCoordinatorTest, aMissingDirectoryIsCreatedPrivateWithAPrivateLockFile) {
    // Two levels are missing here, and the parent has to come out as private as the directory that
    // holds the lock.
    auto lease = Coordinator::acquire(directory / "a/b/foreground-input.lock", idle);
    EXPECT_TRUE(lease.held());
    EXPECT_EQ(permissionsOf(directory / "a"), fs::perms::owner_all);
    EXPECT_EQ(permissionsOf(directory / "a/b"), fs::perms::owner_all);
    EXPECT_EQ(permissionsOf(directory / "a/b/foreground-input.lock"), fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(ForegroundInputCoordinatorTest, aSecondLeaseIsRefusedUntilTheFirstIsReleased) {
    // Both leases are taken in one process, so the lock must exclude other holders within it too.
    // POSIX record locks belong to the process and would grant the second request.
    auto first = Coordinator::acquire(lockPath(), idle);
    expectBusy([&] { Coordinator::acquire(lockPath(), idle); }, ownedElsewhere);
    first.release();
    EXPECT_TRUE(Coordinator::acquire(lockPath(), idle).held());
}

TEST_F(ForegroundInputCoordinatorTest, releasingTwiceAndDroppingClosesTheDescriptorOnce) {
    std::size_t before = openDescriptorCount();
    {
        auto lease = Coordinator::acquire(lockPath(), idle);
        EXPECT_EQ(openDescriptorCount(), before + 1);
        lease.release();
        lease.release();
        EXPECT_FALSE(lease.held());
        // A descriptor opened now takes the freed number; a second close
        // would take it from its new owner.
        auto next = Coordinator::acquire(lockPath(), idle);
        // Still one more than before: next has taken the place of the descriptor that lease gave
        // up.
        EXPECT_EQ(openDescriptorCount(), before + 1);
    }
    // Leaving the block destroys next and then the already released lease, and only next has a
    // descriptor to close.
    EXPECT_EQ(openDescriptorCount(), before);
    EXPECT_TRUE(Coordinator::acquire(lockPath(), idle).held());
}

TEST_F(ForegroundInputCoordinatorTest, aLeaseLeftOnAnErrorPathFreesTheLock) {
    // The exception unwinds through the lambda, so the lease's destructor is the only thing that
    // can free the lock here.
    auto failingStep = [&] {
        auto lease = Coordinator::acquire(lockPath(), idle);
        throw std::runtime_error("a later step failed");
    };
    EXPECT_THROW(failingStep(), std::runtime_error);
    EXPECT_TRUE(Coordinator::acquire(lockPath(), idle).held());
}

TEST_F(ForegroundInputCoordinatorTest, everyRefusalLeavesNoDescriptorOpen) {
    // Taken before the count so that its own descriptor is part of the baseline. It also creates
    // the directory that the link below points to.
    auto held = Coordinator::acquire(lockPath(), idle);
    std::size_t before = openDescriptorCount();
    expectBusy([&] { Coordinator::acquire(lockPath(), idle); }, ownedElsewhere);
    ::symlink(lockDirectory().c_str(), (directory / "link").c_str());
    // The link leads to a directory that passes the checks and a lock that is held, yet the answer
    // is about the link: the directory is judged before the lock is tried.
    expectUnsafePlace([&] { Coordinator::acquire(directory / "link/foreground-input.lock", idle); }, directory / "link", "it is a symbolic link");
    EXPECT_EQ(openDescriptorCount(), before);
}

TEST_F(ForegroundInputCoordinatorTest, aLinkToADirectoryAtTheDirectoryPathIsNeverFollowed) {
    fs::create_directory(directory / "real");
    // With mode 0700 the directory itself would be acceptable, which leaves the link as the only
    // ground for refusal.
    fs::permissions(directory / "real", fs::perms::owner_all);
    fs::create_directory_symlink(directory / "real", lockDirectory());
    expectUnsafePlace([&] { Coordinator::acquire(lockPath(), idle); }, lockDirectory(), "it is a symbolic link");
    EXPECT_FALSE(fs::exists(directory / "real/foreground-input.lock"));
}

TEST_F(ForegroundInputCoordinatorTest, aFileAtTheDirectoryPathIsRefused) {
    { std::ofstream(lockDirectory()) << "planted"; }
    expectUnsafePlace([&] { Coordinator::acquire(lockPath(), idle); }, lockDirectory(), "it is not a directory");
}

TEST_F(ForegroundInputCoordinatorTest, aDirectoryOfAnotherOwnerIsRefusedAndNothingIsOpenedInIt) {
    fs::create_directory(lockDirectory());
    // The mode is wrong as well as the owner, so the expected reason also fixes the order:
    // ownership is reported before the mode.
    fs::permissions(lockDirectory(), fs::perms::all);
    // Without the right to change owners the test is skipped, as the case cannot be set up.
    if (::chown(lockDirectory().c_str(), 65534, 65534) != 0) GTEST_SKIP() << "giving a directory away needs root";
    ::testing::internal::CaptureStderr();
    expectUnsafePlace([&] { Coordinator::acquire(lockPath(), idle); }, lockDirectory(), "it belongs to uid 65534");
    std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("[velmo-computer-use] foreground input refused: The desktop input coordination directory " + lockDirectory()),
              std::string::npos)
        << log;
    EXPECT_FALSE(fs::exists(lockPath()));
}

// Whoever may write in the directory may replace the lock file and hold
// every foreground operation of this user off; the directory is refused as
// it is, never narrowed (it is not necessarily ours to change).
TEST_F(ForegroundInputCoordinatorTest, aDirectoryOfOurOwnThatIsNotPrivateIsRefusedAndLeftAsItIs) {
    // The modes are 0777, 0755 and 0500. The last grants less than 0700 and is refused all the
    // same: the mode must match exactly, not merely keep others out.
    for (fs::perms mode : {fs::perms::owner_all | fs::perms::group_all | fs::perms::others_all,
                           fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec,
                           fs::perms::owner_read | fs::perms::owner_exec}) {
        // Four octal digits and the terminator need five bytes. The same text names the directory
        // and appears in the expected reason, as in "its mode is 0755, not 0700".
        char octal[8];
        std::snprintf(octal, sizeof octal, "%04o", static_cast<unsigned>(mode));
        std::string place = directory / (std::string("lock-") + octal);
        fs::create_directory(place);
        // Set separately because the mode given by create_directory is narrowed by the umask.
        fs::permissions(place, mode);
        ::testing::internal::CaptureStderr();
        expectUnsafePlace([&] { Coordinator::acquire(place + "/foreground-input.lock", idle); }, place, std::string("its mode is ") + octal + ", not 0700");
        std::string log = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(log.find("[velmo-computer-use] foreground input refused: The desktop input coordination directory " + place), std::string::npos) << log;
        EXPECT_EQ(permissionsOf(place), mode);
        EXPECT_FALSE(fs::exists(place + "/foreground-input.lock"));
    }
}

TEST_F(ForegroundInputCoordinatorTest, aLinkAtTheLockFilePathIsNotFollowed) {
    fs::create_directory(lockDirectory());
    fs::permissions(lockDirectory(), fs::perms::owner_all);
    // The link dangles on purpose: opening it with creation allowed and links followed would make
    // the file elsewhere, which the last check would find.
    fs::create_symlink(directory / "elsewhere", lockPath());
    expectUnsafePlace([&] { Coordinator::acquire(lockPath(), idle); }, lockPath(), "it is a symbolic link");
    EXPECT_FALSE(fs::exists(directory / "elsewhere"));
}

TEST_F(ForegroundInputCoordinatorTest, aLockFileThatIsNotAPlainFileOfOurOwnIsRefused) {
    fs::create_directory(lockDirectory());
    fs::permissions(lockDirectory(), fs::perms::owner_all);
    ::mkfifo(lockPath().c_str(), 0600);
    // Opening a FIFO from one end can block until the other end is opened, so this also requires
    // that acquire returns instead of hanging.
    expectUnsafePlace([&] { Coordinator::acquire(lockPath(), idle); }, lockPath(), "it is not a plain file");
    // The FIFO has to go first, since opening it through the ofstream could block with no reader
    // present.
    fs::remove(lockPath());
    { std::ofstream(lockPath()) << ""; }
    // A skip here drops only the ownership half; the FIFO half has already been checked.
    if (::chown(lockPath().c_str(), 65534, 65534) != 0) GTEST_SKIP() << "giving a file away needs root";
    expectUnsafePlace([&] { Coordinator::acquire(lockPath(), idle); }, lockPath(), "it belongs to uid 65534");
}

TEST_F(ForegroundInputCoordinatorTest, anotherProcessHoldingTheLockRefusesUntilItIsKilled) {
    // Leaves the directory and the lock file in place for the holder process to lock.
    Coordinator::acquire(lockPath(), idle).release();
    testing::LockHolder holder(lockPath());
    // If the holder had failed to get the lock, the busy check below would say nothing about a
    // second process.
    ASSERT_TRUE(holder.holding());
    expectBusy([&] { Coordinator::acquire(lockPath(), idle); }, ownedElsewhere);
    // A killed process runs no cleanup of its own; the system drops its lock along with its
    // descriptors, so a crash does not block later operations.
    holder.kill();
    EXPECT_TRUE(Coordinator::acquire(lockPath(), idle).held());
}

TEST_F(ForegroundInputCoordinatorTest, aFailureToCreateTheDirectoryIsPassedOnAsTheSystemsError) {
    { std::ofstream(directory / "plain") << "not a directory"; }
    // plain is a file, so inner cannot be created beneath it. The error type differs from the
    // service's own, and filesystem_error would also satisfy this as it derives from system_error.
    EXPECT_THROW(Coordinator::acquire(directory / "plain/inner/foreground-input.lock", idle), std::system_error);
}

TEST(ExecutionModeValidation, acceptsOnlyAbsentBackgroundAndForeground) {
    for (const std::optional<std::string>& mode : {std::optional<std::string>{}, std::optional<std::string>{"background"}, std::optional<std::string>{"foreground"}}) {
        EXPECT_NO_THROW(Coordinator::validateMode(mode)) << mode.value_or("(absent)");
    }
    // Matching is exact: other capitals, abbreviations, a trailing space and the empty string are
    // all refused, so an empty mode is not treated like an absent one.
    for (const std::string mode : {"Background", "Foreground", "", "fg", "back", "foreground ", "FOREGROUND"}) {
        auto error = errorOf([&] { Coordinator::validateMode(mode); });
        ASSERT_TRUE(error.has_value()) << mode;
        EXPECT_EQ(error->errorCase(), VelmoComputerUseError::Case::invalidArgument);
        EXPECT_EQ(error->payload(), "executionMode must be background or foreground.");
    }
}

}  // namespace
}  // namespace velmo
