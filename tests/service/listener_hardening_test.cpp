// The listener against hostile neighbours and clients: a socket directory
// somebody else controls, a second service on a live socket, clients that
// announce large frames and stall, floods of connections and of bad frames.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <new>
#include <sstream>
#include <thread>
#include <vector>

#include "child_program.h"
#include "command_output.h"
#include "fake/fake_desktop.h"
#include "service/diagnostics_executor.h"
#include "service/dispatch_table.h"
#include "service/ipc_listener.h"
#include "platform/service_log.h"
#include "service/socket_directory.h"
#include "socket_client.h"
#include "temporary_directory.h"

namespace velmo {
namespace {

using testing::SocketClient;
using testing::TemporaryDirectory;

// Reads this process's resident memory from /proc. The label takes 6 characters; stol then skips
// the blanks and stops before the unit. Returns -1 if the line is not found. The listener and the
// test clients share the process, so the figure covers both.
long residentKilobytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    }
    return -1;
}

// Builds a frame header alone, highest byte first, so a test can announce a length and then send
// less. header(100) gives the bytes 0, 0, 0, 100.
std::string header(std::uint32_t length) {
    return {static_cast<char>(length >> 24), static_cast<char>(length >> 16), static_cast<char>(length >> 8), static_cast<char>(length)};
}

class ListenerHardeningTest : public ::testing::Test {
protected:
    void SetUp() override {
        desktop = fake::FakeDesktop::install();
        DiagnosticsExecutor::markStarted();
    }

    // The first limit is the number of connections held at once, the second how long a begun body
    // may stall. Tests that do not name them run with the listener's defaults.
    std::unique_ptr<IPCListener> startListener(const std::string& path, IPCListener::Limits limits = {}) {
        auto listener = std::make_unique<IPCListener>(path, &handleFramePayload, limits);
        listener->start();
        return listener;
    }

    fake::FakeDesktop desktop;
    TemporaryDirectory directory;
};

// chmod sets the mode exactly; the mode from create_directory would be narrowed by the umask, and
// 0777 might never come about.
void makeDirectory(const std::string& path, mode_t mode) {
    std::filesystem::create_directory(path);
    ::chmod(path.c_str(), mode);
}

// prepare receives a path that does not exist yet and has to create it. It is a plain function
// pointer, so the lambdas cannot capture anything. reason need only be a part of the error text.
struct UnsafeDirectoryCase {
    const char* name;
    void (*prepare)(const std::string& directory);
    const char* reason;
};

TEST_F(ListenerHardeningTest, aSocketDirectorySomebodyElseControlsIsRefused) {
    std::vector<UnsafeDirectoryCase> cases{
        {"symbolic link",
         [](const std::string& path) {
             // The link's target is an ordinary directory, so the refusal must come from the link
             // itself and not from what it leads to.
             std::filesystem::create_directory(path + ".real");
             std::filesystem::create_directory_symlink(path + ".real", path);
         },
         "is a symbolic link"},
    };
    // Only root can give a directory to another user.
    if (::geteuid() == 0) {
        cases.push_back({"another user's, open to all",
                         [](const std::string& path) {
                             std::filesystem::create_directory(path);
                             ::chmod(path.c_str(), 0777);
                             ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
                         },
                         "is owned by another user (uid 65534)"});
        // This one differs from the case above in its mode, yet expects the same reason: the owner
        // alone decides, however narrow the permissions are. Root could write here, so the refusal
        // does not come from the system.
        cases.push_back({"another user's, private",
                         [](const std::string& path) {
                             std::filesystem::create_directory(path);
                             ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
                         },
                         "is owned by another user (uid 65534)"});
    }
    // A directory of our own that others may write is refused as it is:
    // narrowing it would change the mode of somebody's folder ($HOME).
    cases.push_back({"own, group may write", [](const std::string& path) { makeDirectory(path, 0770); }, "is writable by group or others and not sticky"});
    cases.push_back({"own, others may write", [](const std::string& path) { makeDirectory(path, 0707); }, "is writable by group or others and not sticky"});
    cases.push_back({"own, open to all", [](const std::string& path) { makeDirectory(path, 0777); }, "is writable by group or others and not sticky"});
    for (const auto& testCase : cases) {
        std::string parent = directory / testCase.name;
        testCase.prepare(parent);
        // lstat describes a symbolic link itself rather than its target, so the comparison below
        // also covers the link case.
        struct stat before {};
        ::lstat(parent.c_str(), &before);
        IPCListener refused(parent + "/s.sock", &handleFramePayload);
        try {
            refused.start();
            ADD_FAILURE() << testCase.name << ": the listener started";
        } catch (const UnsafeSocketDirectory& error) {
            EXPECT_NE(std::string(error.what()).find(testCase.reason), std::string::npos) << error.what();
        }
        // exists follows links, so in the first case this also shows that no socket was made in
        // the link's target.
        EXPECT_FALSE(std::filesystem::exists(parent + "/s.sock")) << testCase.name;
        EXPECT_EQ(refused.listenFd(), -1);
        struct stat after {};
        ::lstat(parent.c_str(), &after);
        EXPECT_EQ(after.st_mode, before.st_mode) << testCase.name << ": the mode was changed";
    }
}

TEST_F(ListenerHardeningTest, aSecondServiceNeverTakesOverALiveSocket) {
    std::string path = directory / "s.sock";
    auto first = startListener(path);
    IPCListener second(path, &handleFramePayload);
    // The path holds a socket file, as in the stale case, but here somebody is listening on it.
    // The request that follows proves the file was left alone: had it been replaced, the client
    // would no longer reach the first service.
    EXPECT_THROW(second.start(), std::runtime_error);
    SocketClient client(path);
    auto answer = client.request(testing::ping("still-first"));
    ASSERT_TRUE(answer);
    EXPECT_EQ((*answer)["requestId"], "still-first");
}

TEST_F(ListenerHardeningTest, clientsThatAnnounceLargeFramesAndStallCostOnlyWhatTheySent) {
    auto listener = startListener(directory / "s.sock");
    // Taken with the listener already running, so its own start-up cost does not count as growth.
    long before = residentKilobytes();
    std::vector<std::unique_ptr<SocketClient>> stalled;
    for (int index = 0; index < 100; ++index) {
        stalled.push_back(std::make_unique<SocketClient>(listener->socketPath()));
        // Each client sends 11 bytes, 4 of header and 7 of body, while announcing the largest
        // frame allowed. A buffer sized from the header would show up in the measurement once it
        // is filled or cleared.
        ASSERT_TRUE(stalled.back()->sendRaw(header(maximumInboundPayloadLength) + "{\"kind\""));
    }
    // Every stalled client's few bytes have been read by the service.
    for (auto& client : stalled) {
        ASSERT_TRUE(testing::eventually([&] { return client->sentBytesAllRead(); }, [](bool read) { return read; }, std::chrono::seconds(10)));
    }
    long growth = residentKilobytes() - before;
    // Holding the announced 4 MiB each would be 400 MiB.
    EXPECT_LT(growth, 64 * 1024) << "kB";
    SocketClient fresh(listener->socketPath());
    EXPECT_TRUE(fresh.request(testing::ping("not-starved")));
}

TEST_F(ListenerHardeningTest, aBodyThatStopsArrivingIsDroppedButAnIdleConnectionIsNot) {
    // 300 milliseconds keeps the test short; the connection ceiling of 1024 is far out of reach of
    // the two clients.
    auto listener = startListener(directory / "s.sock", {1024, std::chrono::milliseconds(300)});
    SocketClient idle(listener->socketPath());
    SocketClient stalled(listener->socketPath());
    // 4 of the announced 100 bytes arrive, so the service is left in the middle of a body.
    ASSERT_TRUE(stalled.sendRaw(header(100) + "{\"ki"));
    EXPECT_TRUE(stalled.closedByPeer());
    // idle was opened before stalled and has been silent for longer, so its survival shows that
    // the limit does not apply between frames.
    EXPECT_TRUE(idle.request(testing::ping("idle-but-kept")));
}

TEST_F(ListenerHardeningTest, connectionsBeyondTheCeilingAreClosedAndRoomComesBack) {
    // The stall limit of 60 seconds is long enough to play no part, so a close seen here comes
    // from the ceiling of 3.
    auto listener = startListener(directory / "s.sock", {3, std::chrono::milliseconds(60'000)});
    std::vector<std::unique_ptr<SocketClient>> held;
    for (int index = 0; index < 3; ++index) {
        held.push_back(std::make_unique<SocketClient>(listener->socketPath()));
        // A completed request proves that the service has accepted and counted this connection. A
        // mere connect could still be waiting in the queue when the fourth client arrives.
        ASSERT_TRUE(held.back()->request(testing::ping("held")));
    }
    SocketClient beyond(listener->socketPath());
    EXPECT_TRUE(beyond.closedByPeer());
    held.pop_back();
    // The service notices the closed connection in its own time, so a single attempt might come
    // too early. Each attempt opens a new connection, because one turned away stays closed.
    auto answered = testing::eventually(
        [&] {
            SocketClient again(listener->socketPath());
            return again.request(testing::ping("room-again")).has_value();
        },
        [](bool yes) { return yes; }, std::chrono::seconds(10));
    EXPECT_TRUE(answered);
}

TEST_F(ListenerHardeningTest, aBurstOfClientsWaitsInTheSystemsLongestQueue) {
    auto listener = startListener(directory / "s.sock");
    // For a listening socket, ss reports the queue's length as Send-Q.
    std::istringstream listing(testing::commandOutput("ss -xlH src '" + listener->socketPath() + "'"));
    std::string netid, state, received, queue;
    // With the header line suppressed, the first four columns are the socket type, the state,
    // Recv-Q and Send-Q. The last of these is the one wanted.
    listing >> netid >> state >> received >> queue;
    std::ifstream limit("/proc/sys/net/core/somaxconn");
    std::string systemMaximum;
    limit >> systemMaximum;
    // The kernel cuts a requested queue length down to somaxconn, so equality means the listener
    // asked for at least that much. Both are compared as text, just as they were read.
    EXPECT_EQ(queue, systemMaximum) << listing.str();
}

// Standard error, redirected to a file for the life of the object.
class CapturedStandardError {
public:
    // The original descriptor is duplicated before the body redirects standard error; without that
    // copy there would be nothing to restore. The redirection applies to the whole process, so
    // lines written by the listener's threads are caught as well.
    explicit CapturedStandardError(const std::string& path) : path_(path), saved_(::dup(STDERR_FILENO)) {
        int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(file, STDERR_FILENO);
        ::close(file);
    }
    ~CapturedStandardError() {
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
    }
    // Opens the file afresh on each call and returns everything written so far, so it can be used
    // repeatedly while the capture goes on.
    std::vector<std::string> lines() const {
        std::ifstream file(path_);
        std::vector<std::string> found;
        for (std::string line; std::getline(file, line);) found.push_back(line);
        return found;
    }

private:
    std::string path_;
    int saved_;
};

// A connection thread that lets an exception go ends the process, and with
// it every client's session.
TEST_F(ListenerHardeningTest, aHandlerThatThrowsEndsOnlyItsOwnConnectionWithALogLine) {
    std::string path = directory / "s.sock";
    IPCListener listener(path, [](std::string_view payload) -> std::string {
        // The request id is part of the payload text, so a ping with the id "boom" sets this off
        // and other pings pass through to the real handler.
        if (payload.find("boom") != std::string_view::npos) throw std::bad_alloc();
        return handleFramePayload(payload);
    });
    listener.start();
    SocketClient other(path);
    // This connection is established and served before the fault, so the request on it afterwards
    // shows that a session already open survives.
    ASSERT_TRUE(other.request(testing::ping("before")));
    {
        CapturedStandardError captured(directory / "stderr.log");
        SocketClient thrower(path);
        ASSERT_TRUE(thrower.sendFrame(testing::ping("boom")));
        EXPECT_TRUE(thrower.closedByPeer());
        // Read as soon as the close is seen, so the line must be written before the connection is
        // closed. Comparing the whole list also rules out any second line.
        EXPECT_EQ(captured.lines(), std::vector<std::string>{"[velmo-computer-use] connection ended by an unexpected error: std::bad_alloc"});
    }
    EXPECT_TRUE(other.request(testing::ping("after")));
    EXPECT_TRUE(SocketClient(path).request(testing::ping("fresh")));
}

TEST_F(ListenerHardeningTest, aFloodOfOneKindOfLineLogsOneAndCountsTheRest) {
    CapturedStandardError captured(directory / "stderr.log");
    // The first of the 500 lines is written at once; the other 499 are only counted.
    for (int index = 0; index < 500; ++index) logLimited("flood test", "[velmo-computer-use] flood line");
    EXPECT_EQ(captured.lines().size(), 1u);
    // Long enough for the limiter to let a line through again.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    logLimited("flood test", "[velmo-computer-use] flood line");
    auto lines = captured.lines();
    ASSERT_EQ(lines.size(), 2u);
    // The left-out lines are reported with the next line that gets through: 500 - 1 = 499. That
    // line itself is not part of the count.
    EXPECT_EQ(lines[1], "[velmo-computer-use] flood line (499 more like it left out)");
}

}  // namespace
}  // namespace velmo
