// The service as the server's child: a private socket, restarts that never
// give up, a hung service told from one that dropped a connection, answers
// of every shape, cancellation, nothing left behind. A small stand-in program
// plays the service.

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "mcp/service_child.h"

namespace velmo::mcp {
namespace {

using ::testing::HasSubstr;
namespace fs = std::filesystem;

// Signal 0 delivers nothing and only asks whether the pid can be signalled. The test for a
// positive pid comes first because kill takes 0 and -1 as groups of processes. A child that has
// ended but was not collected still counts as alive here, so false means that it was collected
// too.
bool alive(pid_t pid) { return pid > 0 && ::kill(pid, 0) == 0; }

// Waits until the child has ended, all its threads with it (only then has the
// kernel closed its socket), and leaves it for the server to collect.
void killAndWaitUntilDead(pid_t pid) {
    ::kill(pid, SIGKILL);
    siginfo_t ended{};
    ::waitid(P_PID, static_cast<id_t>(pid), &ended, WEXITED | WNOWAIT);
}

// A pid no process has: one that ended and was collected.
pid_t goneProcess() {
    pid_t pid = ::fork();
    // _exit leaves without running exit handlers or flushing stdio, so the forked copy of the test
    // program neither repeats buffered output nor goes on with the tests.
    if (pid == 0) ::_exit(0);
    ::waitpid(pid, nullptr, 0);
    return pid;
}

// Sets an environment variable for the length of a scope.
class ScopedVariable {
public:
    // Keeps the name as a bare pointer, so the name must outlive the object; the tests pass string
    // literals.
    ScopedVariable(const char* name, const std::string& value) : name_(name) {
        // The old value is copied before setenv, which may invalidate the pointer getenv returned.
        if (const char* old = std::getenv(name)) old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedVariable() {
        // A variable that was unset is removed again rather than left empty, since a program can
        // tell the two apart.
        if (old_) ::setenv(name_, old_->c_str(), 1);
        else ::unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

fs::path scratchDirectory() {
    std::string pattern = "/tmp/velmo-child-test-XXXXXX";
    // mkdtemp fills in the X's in place and returns a pointer into pattern, so the buffer must be
    // writable, and the path copies the text before pattern is destroyed.
    return ::mkdtemp(pattern.data());
}

TEST(ServiceChildTest, theChildListensInAPrivateDirectoryAndIsStartedAgainEachTimeItDies) {
    ServiceChild child(VELMO_FAKE_SERVICE);
    auto first = child.call("diagnostics.ping", {{"n", 1}});
    ASSERT_TRUE(first.ok) << first.error.message;
    EXPECT_EQ(first.result["pid"], child.pid());
    EXPECT_EQ(first.result["payload"], (JSONValue{{"n", 1}}));
    struct stat directory {};
    ASSERT_EQ(::stat(fs::path(child.socketPath()).parent_path().c_str(), &directory), 0);
    // The mask drops the file type bits that stat also puts in st_mode; what remains must let the
    // owner in and nobody else.
    EXPECT_EQ(directory.st_mode & 0777, 0700u);

    // A service that answered before it died is started again at once, every time.
    for (int death = 0; death < 3; ++death) {
        // Read before the kill, because the next call starts another process and pid() then names
        // that one.
        pid_t dead = child.pid();
        killAndWaitUntilDead(dead);
        // Made without a pause or a retry: the ping answered in the round before ended the waits,
        // so this call must itself start the new service and get its answer.
        auto next = child.call("diagnostics.ping", JSONValue::object());
        ASSERT_TRUE(next.ok) << "after death " << death << ": " << next.error.message;
        EXPECT_NE(next.result["pid"], dead);
    }
}

TEST(ServiceChildTest, aServiceThatKeepsDyingIsTriedAgainAfterAWaitAndNeverGivenUp) {
    fs::path marker = scratchDirectory() / "broken";
    ScopedVariable broken("VELMO_FAKE_SERVICE_BROKEN", marker.string());
    // Short waits keep the test quick: 200 ms after the first failed start, then 400 ms, which is
    // already the longest.
    ServiceChild child(VELMO_FAKE_SERVICE, {.firstRestartWait = std::chrono::milliseconds(200), .longestRestartWait = std::chrono::milliseconds(400)});
    ASSERT_TRUE(child.call("diagnostics.ping", JSONValue::object()).ok);

    std::ofstream(marker).put('x');
    killAndWaitUntilDead(child.pid());
    // The service had answered, so this call tries a start at once; the marker makes it fail, and
    // the caller gets an error instead of being held until the wait is over.
    auto refused = child.call("diagnostics.ping", JSONValue::object());
    EXPECT_EQ(refused.error.code, "service_unavailable");
    EXPECT_THAT(refused.error.message, HasSubstr("the service could not be started again; it is tried again on a call after "));

    // Until the wait is over calls are refused without a start; then a new
    // service is started and answers.
    fs::remove_all(marker.parent_path());
    auto reply = child.call("diagnostics.ping", JSONValue::object());
    // At most 400 pauses of 25 ms, about 10 s in all, against a longest wait of 400 ms. The bound
    // only makes a service that never returns fail the test instead of looping for ever.
    for (int attempt = 0; !reply.ok && attempt < 400; ++attempt) {
        EXPECT_EQ(reply.error.code, "service_unavailable");
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
        reply = child.call("diagnostics.ping", JSONValue::object());
    }
    EXPECT_TRUE(reply.ok) << reply.error.message;
}

TEST(ServiceChildTest, aRequestTheServiceDiedWithIsNotSentAgain) {
    ServiceChild child(VELMO_FAKE_SERVICE);
    ASSERT_TRUE(child.call("diagnostics.ping", JSONValue::object()).ok);
    // The service may have acted on the request before it died, so sending it again could do the
    // same thing twice. The caller gets an error telling it to observe again, and only the next
    // call goes to a new service.
    auto died = child.call("die", JSONValue::object());
    EXPECT_FALSE(died.ok);
    EXPECT_EQ(died.error.message, "The computer-use service stopped while handling the request; observe again before acting.");
    auto next = child.call("diagnostics.ping", JSONValue::object());
    EXPECT_TRUE(next.ok) << next.error.message;
}

TEST(ServiceChildTest, aSilentServiceIsEndedAndReplacedButOneThatClosesAConnectionIsNot) {
    struct UnansweredCase {
        std::string kind;
        Delivery delivery;
        std::string message;
        bool replaced;
    };
    const std::vector<UnansweredCase> cases{
        {"hang", Delivery::stalled, "The computer-use service stopped answering and was ended; observe again before acting.", true},
        {"drop", Delivery::dropped, "The computer-use service closed the connection without answering.", false},
    };
    for (const auto& unanswered : cases) {
        // A new child for each case keeps the restarts of one out of the other, and the limit of
        // one second makes the hanging case end soon.
        ServiceChild child(VELMO_FAKE_SERVICE, {.stallLimit = std::chrono::seconds(1)});
        ASSERT_TRUE(child.call("diagnostics.ping", JSONValue::object()).ok);
        pid_t first = child.pid();
        auto reply = child.call(unanswered.kind, JSONValue::object());
        EXPECT_FALSE(reply.ok) << unanswered.kind;
        EXPECT_EQ(reply.delivery, unanswered.delivery) << unanswered.kind;
        EXPECT_EQ(reply.error.message, unanswered.message) << unanswered.kind;
        // For the hanging case this asks for more than a kill: the ended process must also have
        // been collected by the time the call returns, or its pid would still be found.
        EXPECT_EQ(alive(first), !unanswered.replaced) << unanswered.kind;
        auto next = child.call("diagnostics.ping", JSONValue::object());
        ASSERT_TRUE(next.ok) << unanswered.kind << ": " << next.error.message;
        EXPECT_EQ(next.result["pid"] != first, unanswered.replaced) << unanswered.kind;
    }
}

TEST(ServiceChildTest, theServicesAnswersAreReadAsResultsErrorsOrFaultsAndNoneEndsIt) {
    // The result is compared only where ok is true; code, message and recoverable only where it is
    // false.
    struct AnswerCase {
        std::string raw;
        bool ok;
        JSONValue result;
        std::string code;
        std::string message;
        bool recoverable;
    };
    // Missing or wrongly typed parts fall back one by one: no result becomes an empty object, a
    // code of 7 becomes "unknown", a message that is a list becomes empty, and "yes" for
    // recoverable counts as false. An ok of "yes" is a failure even with a result beside it. Text
    // that is no JSON object is reported as service_unavailable, which is recoverable.
    const std::vector<AnswerCase> cases{
        {R"({"ok":true,"result":{"a":1}})", true, {{"a", 1}}, "", "", false},
        {R"({"ok":true})", true, JSONValue::object(), "", "", false},
        {R"({"ok":false,"error":{"code":"stale_element","message":"The element changed.","recoverable":true}})", false, nullptr, "stale_element",
         "The element changed.", true},
        {R"({"ok":false,"error":{"code":"permission_denied","message":"No access."}})", false, nullptr, "permission_denied", "No access.", false},
        {R"({"ok":false})", false, nullptr, "unknown", "", false},
        {R"({"ok":false,"error":"broken"})", false, nullptr, "unknown", "", false},
        {R"({"ok":false,"error":{"code":7,"message":["x"],"recoverable":"yes"}})", false, nullptr, "unknown", "", false},
        {R"({"ok":"yes","result":{"a":1}})", false, nullptr, "unknown", "", false},
        {R"([1,2])", false, nullptr, "service_unavailable", "The computer-use service answered something that is not a response.", true},
        {"not json", false, nullptr, "service_unavailable", "The computer-use service answered something that is not JSON.", true},
    };
    ServiceChild child(VELMO_FAKE_SERVICE);
    ASSERT_TRUE(child.call("diagnostics.ping", JSONValue::object()).ok);
    pid_t pid = child.pid();
    for (const auto& answer : cases) {
        auto reply = child.call("answer", {{"raw", answer.raw}});
        EXPECT_EQ(reply.ok, answer.ok) << answer.raw;
        // Holds for "not json" as well: delivery tells whether an answer arrived, not whether it
        // made sense.
        EXPECT_EQ(reply.delivery, Delivery::answered) << answer.raw;
        if (answer.ok) {
            EXPECT_EQ(reply.result, answer.result) << answer.raw;
            continue;
        }
        EXPECT_EQ(reply.error.code, answer.code) << answer.raw;
        EXPECT_EQ(reply.error.message, answer.message) << answer.raw;
        EXPECT_EQ(reply.error.recoverable, answer.recoverable) << answer.raw;
    }
    EXPECT_EQ(child.pid(), pid) << "an odd answer is no reason to end the service";
    EXPECT_TRUE(alive(pid));
}

TEST(ServiceChildTest, aCancelledCallStopsWaitingAndTheServiceServesTheNextOnANewConnection) {
    // Declared before the child, which is given a pointer to it, so that it is destroyed after the
    // child.
    CallCancellation cancellation;
    // The stall limit lies far above the longest pause of 200 ms, so the hanging call can only end
    // in time through the cancellation.
    ServiceChild child(VELMO_FAKE_SERVICE, {.stallLimit = std::chrono::seconds(30), .cancellation = &cancellation});
    ASSERT_TRUE(child.call("diagnostics.ping", JSONValue::object()).ok);
    pid_t pid = child.pid();

    // Whether the cancellation comes before the call connects or while it
    // waits, the call ends cancelled.
    for (auto pause : {std::chrono::milliseconds(0), std::chrono::milliseconds(200)}) {
        // A cancellation stays in force until it is reset, which is what lets one that comes
        // before the call still end it. Without the reset the second round would begin cancelled.
        cancellation.reset();
        ServiceReply waited;
        std::thread caller([&] { waited = child.call("hang", {{"n", 1}}); });
        std::this_thread::sleep_for(pause);
        cancellation.cancel();
        // The other thread writes the reply, so it may be read only after the join.
        caller.join();
        EXPECT_EQ(waited.delivery, Delivery::cancelled);
        EXPECT_EQ(waited.error.code, "cancelled");
    }
    EXPECT_TRUE(alive(pid)) << "a cancelled call is no sign of a hung service";

    cancellation.reset();
    auto next = child.call("diagnostics.ping", {{"n", 2}});
    ASSERT_TRUE(next.ok) << next.error.message;
    EXPECT_EQ(next.result["pid"], pid);
    // The hanging calls carried 1, so a payload of 2 shows that this answer belongs to this
    // request and is not left over from an earlier one.
    EXPECT_EQ(next.result["payload"], (JSONValue{{"n", 2}}));
}

// Over HTTP several sessions share the child: one session's call that hangs
// holds up no other, and its cancellation reaches it alone.
TEST(ServiceChildTest, callsOfSeveralSessionsRunSideBySideEachUnderItsOwnCancellation) {
    ServiceChild child(VELMO_FAKE_SERVICE, {.stallLimit = std::chrono::seconds(30)});
    CallCancellation hanging;
    CallCancellation other;
    std::atomic<bool> hangEnded = false;
    ServiceReply hung;
    std::thread hanger([&] {
        hung = child.call("hang", JSONValue::object(), &hanging);
        hangEnded = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ServiceReply late = child.call("late", {{"n", 1}}, &other);
    ASSERT_TRUE(late.ok) << late.error.message;
    EXPECT_FALSE(hangEnded) << "the other call waited for the hanging one";
    hanging.cancel();
    hanger.join();
    EXPECT_EQ(hung.delivery, Delivery::cancelled);
    EXPECT_FALSE(other.cancelled());
    EXPECT_TRUE(child.call("diagnostics.ping", JSONValue::object(), &other).ok);
}

TEST(ServiceChildTest, theChildStartsWhileAnotherThreadKeepsTheEnvironmentLocked) {
    // A child that changed its environment between fork and exec would wait
    // for ever for the lock another thread of its parent held at the fork,
    // and the server would then wait for a service that never comes.
    // Removing a variable nobody set takes that lock and changes nothing.
    std::atomic<bool> done = false;
    std::thread holder([&done] {
        while (!done) ::unsetenv("VELMO_NEVER_SET");
    });
    ServiceChild child("/nonexistent/velmo-computer-use-service");
    auto reply = child.call("diagnostics.ping", JSONValue::object());
    // Must come before the join, since the holder loops until it is set. The checks wait until
    // after the join, because leaving the test with a thread still joinable would end the whole
    // program.
    done = true;
    holder.join();
    EXPECT_THAT(reply.error.message, HasSubstr("could not be started again"));
    EXPECT_EQ(child.pid(), -1) << "the child that could not run the service has ended";
}

TEST(ServiceChildTest, onlyDirectoriesLeftByGoneServersOfThisUserAreRemovedAtStart) {
    fs::path base = scratchDirectory();
    fs::path outside = scratchDirectory();
    std::ofstream(outside / "kept").put('x');
    std::string gone = std::to_string(goneProcess());
    // The file lies one level down, so removing such a directory takes a recursive removal, and a
    // kept one can be checked for its contents too.
    auto directory = [&base](const std::string& name) {
        fs::create_directories(base / name / "inner");
        std::ofstream(base / name / "inner" / "file").put('x');
        return base / name;
    };
    fs::path stale = directory("velmo-mcp-" + gone + "-a1B2c3");
    // Each of these differs from the stale name in one respect: a running server's pid, no pid,
    // another prefix, seven characters at the end instead of six, or a letter after the pid.
    const std::vector<fs::path> kept{
        directory("velmo-mcp-" + std::to_string(::getppid()) + "-a1B2c3"),  // its server runs
        directory("velmo-mcp-a1B2c3"),                                       // no server named
        directory("velmo-other-" + gone + "-a1B2c3"),
        directory("velmo-mcp-" + gone + "-a1B2c3d"),
        directory("velmo-mcp-" + gone + "x-a1B2c3"),
    };
    fs::path file = base / ("velmo-mcp-" + gone + "-file00");
    std::ofstream(file).put('x');
    // Its name fits and its pid is gone, but it points outside the base. Following it would delete
    // the kept file there.
    fs::path link = base / ("velmo-mcp-" + gone + "-link00");
    fs::create_directory_symlink(outside, link);

    {
        // Set before the child is constructed, because the old directories are removed and the new
        // one is made then, without a call. The block ends the child before the base is deleted.
        ScopedVariable runtime("XDG_RUNTIME_DIR", base.string());
        ServiceChild child(VELMO_FAKE_SERVICE);
        fs::path own = fs::path(child.socketPath()).parent_path();
        EXPECT_EQ(own.parent_path(), base);
        EXPECT_TRUE(own.filename().string().starts_with("velmo-mcp-" + std::to_string(::getpid()) + "-")) << own;
        EXPECT_FALSE(fs::exists(stale));
        for (const auto& path : kept) EXPECT_TRUE(fs::exists(path / "inner" / "file")) << path;
        EXPECT_TRUE(fs::exists(file));
        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_TRUE(fs::exists(outside / "kept"));
    }
    fs::remove_all(base);
    fs::remove_all(outside);
}

TEST(ServiceChildTest, stoppingEndsTheChildAndRemovesItsDirectory) {
    ServiceChild child(VELMO_FAKE_SERVICE);
    ASSERT_TRUE(child.call("diagnostics.ping", JSONValue::object()).ok);
    // Pid and directory are noted before the stop, so that the checks look at what the running
    // child used.
    pid_t pid = child.pid();
    auto directory = fs::path(child.socketPath()).parent_path();
    child.stop();
    EXPECT_FALSE(alive(pid));
    EXPECT_FALSE(fs::exists(directory));
}

TEST(ServiceChildTest, aServiceThatCannotStartIsReportedNotWaitedForever) {
    ServiceChild child("/nonexistent/velmo-computer-use-service");
    // That the call returns at all is part of the check: no socket will ever appear for a program
    // that does not exist.
    auto reply = child.call("diagnostics.ping", JSONValue::object());
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.error.code, "service_unavailable");
}

}  // namespace
}  // namespace velmo::mcp
