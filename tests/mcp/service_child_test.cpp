// The service as the server's child: a private socket, one restart, nothing
// left behind. A small stand-in program plays the service.

#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "mcp/service_child.h"

namespace velmo::mcp {
namespace {

bool alive(pid_t pid) { return pid > 0 && ::kill(pid, 0) == 0; }

// Killed and not yet reaped is a zombie; the kernel has closed its socket by then.
void killAndWaitUntilDead(pid_t pid) {
    ::kill(pid, SIGKILL);
    for (int attempt = 0; attempt < 400; ++attempt) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        auto close = text.rfind(')');
        if (text.empty() || (close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z')) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

TEST(ServiceChildTest, theChildListensInAPrivateDirectoryAndIsStartedAgainOnceAfterItDies) {
    ServiceChild child(VELMO_FAKE_SERVICE);
    auto first = child.call("diagnostics.ping", {{"n", 1}});
    ASSERT_TRUE(first.ok) << first.error.message;
    EXPECT_EQ(first.result["pid"], child.pid());
    EXPECT_EQ(first.result["payload"], (JSONValue{{"n", 1}}));
    struct stat directory {};
    ASSERT_EQ(::stat(std::filesystem::path(child.socketPath()).parent_path().c_str(), &directory), 0);
    EXPECT_EQ(directory.st_mode & 0777, 0700u);

    pid_t firstPid = child.pid();
    killAndWaitUntilDead(firstPid);
    auto second = child.call("diagnostics.ping", JSONValue::object());
    ASSERT_TRUE(second.ok) << second.error.message;
    EXPECT_NE(second.result["pid"], firstPid);

    killAndWaitUntilDead(child.pid());
    auto third = child.call("diagnostics.ping", JSONValue::object());
    EXPECT_FALSE(third.ok);
    EXPECT_EQ(third.error.code, "service_unavailable");
    EXPECT_EQ(third.error.message, "The computer-use service is not available: the service stopped and was already started again once.");
}

TEST(ServiceChildTest, aRequestTheServiceDiedWithIsNotSentAgain) {
    ServiceChild child(VELMO_FAKE_SERVICE);
    ASSERT_TRUE(child.call("diagnostics.ping", JSONValue::object()).ok);
    auto died = child.call("die", JSONValue::object());
    EXPECT_FALSE(died.ok);
    EXPECT_EQ(died.error.message, "The computer-use service stopped while handling the request; observe again before acting.");
    auto next = child.call("diagnostics.ping", JSONValue::object());
    EXPECT_TRUE(next.ok) << next.error.message;
}

TEST(ServiceChildTest, aServiceThatStopsAnsweringIsEndedAndReplaced) {
    ServiceChild child(VELMO_FAKE_SERVICE, std::chrono::milliseconds(300));
    ASSERT_TRUE(child.call("diagnostics.ping", JSONValue::object()).ok);
    pid_t hung = child.pid();
    auto silent = child.call("hang", JSONValue::object());
    EXPECT_FALSE(silent.ok);
    EXPECT_EQ(silent.error.message, "The computer-use service stopped answering and was ended; observe again before acting.");
    EXPECT_FALSE(alive(hung));
    auto next = child.call("diagnostics.ping", JSONValue::object());
    ASSERT_TRUE(next.ok) << next.error.message;
    EXPECT_NE(next.result["pid"], hung);
}

TEST(ServiceChildTest, stoppingEndsTheChildAndRemovesItsDirectory) {
    ServiceChild child(VELMO_FAKE_SERVICE);
    ASSERT_TRUE(child.call("diagnostics.ping", JSONValue::object()).ok);
    pid_t pid = child.pid();
    auto directory = std::filesystem::path(child.socketPath()).parent_path();
    child.stop();
    EXPECT_FALSE(alive(pid));
    EXPECT_FALSE(std::filesystem::exists(directory));
}

TEST(ServiceChildTest, aServiceThatCannotStartIsReportedNotWaitedForever) {
    ServiceChild child("/nonexistent/velmo-computer-use-service");
    auto reply = child.call("diagnostics.ping", JSONValue::object());
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.error.code, "service_unavailable");
}

}  // namespace
}  // namespace velmo::mcp
