// The listener over a real socket, with the dispatch table on the fake desktop.

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "fake/fake_desktop.h"
#include "service/diagnostics_executor.h"
#include "service/dispatch_table.h"
#include "service/ipc_listener.h"
#include "socket_client.h"
#include "temporary_directory.h"

namespace velmo {
namespace {

using testing::SocketClient;
using testing::TemporaryDirectory;

// The mask 07777 drops the file type but keeps the sticky, setuid and setgid bits, without which
// 01777 could not be told from 0777. If stat fails, the zeroed struct yields 0, which matches none
// of the modes expected here.
mode_t permissionBits(const std::string& path) {
    struct stat status {};
    ::stat(path.c_str(), &status);
    return status.st_mode & 07777;
}

class ListenerTest : public ::testing::Test {
protected:
    void SetUp() override {
        desktop = fake::FakeDesktop::install();
        DiagnosticsExecutor::markStarted();
    }

    // Returns a listener that is already accepting; if start() throws, the test fails with that
    // exception. The caller must keep the pointer, because destroying it stops the service. As a
    // local of the test it goes before the fixture's directory is removed.
    std::unique_ptr<IPCListener> startListener(const std::string& path) {
        auto listener = std::make_unique<IPCListener>(path, &handleFramePayload);
        listener->start();
        return listener;
    }

    fake::FakeDesktop desktop;
    TemporaryDirectory directory;
};

TEST_F(ListenerTest, createsTheParentDirectoryPrivateAndTheSocketOwnerOnly) {
    // Both a and b are absent, so the test covers each level the listener has to create and not
    // just the last.
    std::string path = directory / "a/b/service.sock";
    auto listener = startListener(path);
    EXPECT_EQ(permissionBits(directory / "a"), 0700u);
    EXPECT_EQ(permissionBits(directory / "a/b"), 0700u);
    EXPECT_EQ(permissionBits(path), 0600u);
}

// A directory the service did not create is somebody's (a socket named in
// $HOME would otherwise change $HOME's mode): it is used as it is or refused.
TEST_F(ListenerTest, neverChangesTheModeOfAnExistingParent) {
    // The mode is set by a separate chmod because the one create_directory gives depends on the
    // umask of whoever runs the tests.
    std::filesystem::create_directory(directory / "own");
    ::chmod((directory / "own").c_str(), 0755);
    auto ownListener = startListener(directory / "own/s.sock");
    EXPECT_EQ(permissionBits(directory / "own"), 0755u);
    EXPECT_TRUE(SocketClient(ownListener->socketPath()).request(testing::ping("in-own")));

    std::filesystem::create_directory(directory / "shared");
    ::chmod((directory / "shared").c_str(), 01777);
    // 01777 is writable by everyone but sticky, as /tmp is: others cannot remove or rename the
    // socket, so the directory is accepted as it stands.
    auto sharedListener = startListener(directory / "shared/s.sock");
    EXPECT_EQ(permissionBits(directory / "shared"), 01777u);
}

TEST_F(ListenerTest, replacesAStaleSocketButNeverAnotherFile) {
    std::string path = directory / "s.sock";
    { auto earlier = startListener(path); }
    // The earlier listener is already destroyed, yet its socket file remains. Without this check
    // the test could pass with nothing stale in the way.
    ASSERT_TRUE(std::filesystem::is_socket(path));
    auto listener = startListener(path);
    SocketClient client(path);
    EXPECT_TRUE(client.request(testing::ping("after-stale")));

    std::string dataPath = directory / "notes.txt";
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // start() meets the file.
    std::ofstream(dataPath) << "keep me";
    IPCListener refused(dataPath, &handleFramePayload);
    EXPECT_THROW(refused.start(), std::system_error);
    EXPECT_TRUE(std::filesystem::is_regular_file(dataPath));
}

TEST_F(ListenerTest, pathsOfOneHundredAndThreeBytesBindAndLongerOnesDoNot) {
    std::string prefix = directory.path() + "/";
    // Pads to an exact total: a prefix of 20 bytes gets 83 letters, 103 in all. The prefix must
    // not exceed 103 bytes, because the unsigned subtraction would wrap to a huge length.
    std::string fits = prefix + std::string(103 - prefix.size(), 'p');
    ASSERT_EQ(fits.size(), 103u);
    auto listener = startListener(fits);
    EXPECT_TRUE(SocketClient(fits).connected());

    std::string tooLong = prefix + std::string(104 - prefix.size(), 'q');
    IPCListener refused(tooLong, &handleFramePayload);
    try {
        refused.start();
        FAIL() << "bound a 104-byte path";
    } catch (const SocketPathTooLong& error) {
        EXPECT_EQ(std::string(error.what()), "Socket path is too long for sockaddr_un: " + tooLong);
    }
    // A refused start leaves no descriptor behind.
    EXPECT_EQ(refused.listenFd(), -1);
}

TEST_F(ListenerTest, answersBackToBackRequestsInOrderOnOneConnection) {
    auto listener = startListener(directory / "s.sock");
    SocketClient client(listener->socketPath());
    // Both frames go out in one write, so the second may already have arrived when the first is
    // read. The listener must neither drop the extra bytes nor take them for part of the first
    // request.
    std::string both = IPCFraming::encodeFrame(testing::ping("first")) + IPCFraming::encodeFrame(testing::ping("second"));
    ASSERT_TRUE(client.sendRaw(both));
    EXPECT_EQ(readJSON(*client.readFrame())["requestId"], "first");
    EXPECT_EQ(readJSON(*client.readFrame())["requestId"], "second");
}

TEST_F(ListenerTest, readsAHeaderAndPayloadSentOneByteAtATime) {
    auto listener = startListener(directory / "s.sock");
    SocketClient client(listener->socketPath());
    // The pause makes it likely that each byte arrives in a read of its own, so both the four-byte
    // header and the body have to be put together from partial reads.
    for (char byte : IPCFraming::encodeFrame(testing::ping("slow"))) {
        ASSERT_TRUE(client.sendRaw(std::string(1, byte)));
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    EXPECT_EQ(readJSON(*client.readFrame())["requestId"], "slow");
}

TEST_F(ListenerTest, acceptsAFrameOfExactlyTheLimitAndClosesOnOneByteMore) {
    auto listener = startListener(directory / "s.sock");
    std::string request = testing::ping("big");
    // The pad goes in before the closing brace. Its fixed parts are 9 bytes: 8 for the comma, key,
    // colon and opening quote, and 1 for the closing quote. A request of 50 bytes thus gets the
    // limit minus 59 letters, and 50 + 9 + (limit - 59) is the limit exactly.
    request.insert(request.size() - 1, ",\"pad\":\"" + std::string(maximumInboundPayloadLength - request.size() - 9, 'x') + "\"");
    ASSERT_EQ(request.size(), maximumInboundPayloadLength);
    SocketClient client(listener->socketPath());
    auto response = client.request(request);
    ASSERT_TRUE(response);
    EXPECT_EQ((*response)["requestId"], "big");

    SocketClient oversized(listener->socketPath());
    std::uint32_t length = maximumInboundPayloadLength + 1;
    // The length is sent as four bytes, highest first. No body follows: the header alone must make
    // the service close, before it waits for or stores anything.
    std::string header{static_cast<char>(length >> 24), static_cast<char>(length >> 16), static_cast<char>(length >> 8), static_cast<char>(length)};
    ASSERT_TRUE(oversized.sendRaw(header));
    EXPECT_TRUE(oversized.closedByPeer());
}

TEST_F(ListenerTest, aZeroLengthFrameIsAnsweredAndTheConnectionStaysOpen) {
    auto listener = startListener(directory / "s.sock");
    SocketClient client(listener->socketPath());
    // A length of zero is a valid frame whose payload is the empty text, so it reaches the handler
    // and fails there as JSON. The framing stays intact, which is why the connection can go on.
    auto response = client.request("");
    ASSERT_TRUE(response);
    EXPECT_EQ((*response)["error"]["code"], "decode_failed");
    EXPECT_EQ((*response)["requestId"], "unknown");
    EXPECT_TRUE(client.request(testing::ping("next")));
}

TEST_F(ListenerTest, clientsThatVanishMidFrameDoNotDisturbOthers) {
    auto listener = startListener(directory / "s.sock");
    for (int round = 0; round < 20; ++round) {
        SocketClient vanishing(listener->socketPath());
        std::string frame = IPCFraming::encodeFrame(testing::ping("gone"));
        // Even rounds stop after 2 of the 4 header bytes, odd rounds 3 bytes short of the end of
        // the body, so that both reading stages meet an early end.
        vanishing.sendRaw(frame.substr(0, round % 2 == 0 ? 2 : frame.size() - 3));
    }
    for (int round = 0; round < 20; ++round) {
        // Sends a full request and hangs up before the answer: the service's
        // write then fails, which must not end the process.
        SocketClient hangingUp(listener->socketPath());
        hangingUp.sendFrame(testing::ping("hangup"));
    }
    // The listener runs inside this test process, so getting here at all shows that the failed
    // writes did not kill it.
    SocketClient client(listener->socketPath());
    EXPECT_TRUE(client.request(testing::ping("still-here")));
}

TEST_F(ListenerTest, idleHalfHeaderConnectionsDoNotStarveANewClient) {
    auto listener = startListener(directory / "s.sock");
    std::vector<std::unique_ptr<SocketClient>> idle;
    for (int index = 0; index < 200; ++index) {
        idle.push_back(std::make_unique<SocketClient>(listener->socketPath()));
        ASSERT_TRUE(idle.back()->connected());
        // Half a header keeps each connection waiting in a read; if connections shared a small
        // fixed set of workers, 200 of these would use them up. The length 2 is given explicitly
        // because a C string would end at the first zero byte.
        idle.back()->sendRaw(std::string("\0\0", 2));
    }
    SocketClient client(listener->socketPath());
    auto response = client.request(testing::ping("fresh"));
    ASSERT_TRUE(response);
    EXPECT_EQ((*response)["requestId"], "fresh");
}

TEST_F(ListenerTest, concurrentClientsGetTheirOwnAnswersWithNothingLost) {
    auto listener = startListener(directory / "s.sock");
    constexpr int clients = 16;
    constexpr int requestsEach = 200;
    // Atomic because 16 threads add to it. Each id is unique, such as "3-17", so an answer
    // delivered to the wrong client is not counted and the total falls short of 3200.
    std::atomic<int> correct{0};
    std::vector<std::thread> threads;
    for (int clientIndex = 0; clientIndex < clients; ++clientIndex) {
        // clientIndex is captured by value: the loop changes it while the threads are starting,
        // and by reference several could see the same number.
        threads.emplace_back([&, clientIndex] {
            SocketClient client(listener->socketPath());
            for (int request = 0; request < requestsEach; ++request) {
                std::string id = std::to_string(clientIndex) + "-" + std::to_string(request);
                auto response = client.request(testing::ping(id));
                if (response && (*response)["requestId"] == id) ++correct;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(correct.load(), clients * requestsEach);
}

TEST_F(ListenerTest, refusesAPeerOfAnotherUser) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    // Looked up before the fork, because the child of a process with several threads should do as
    // little library work as possible.
    struct passwd* nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    // The directory must let the other user reach the socket at all, so that
    // only the peer check stands between it and the service.
    std::string open = directory / "open";
    std::filesystem::create_directory(open);
    // Started while the directory still has its narrow mode: a directory that others may write and
    // that is not sticky would be refused. It is opened up only afterwards.
    auto listener = startListener(open + "/s.sock");
    ::chmod(directory.path().c_str(), 0755);
    ::chmod(open.c_str(), 0777);
    ::chmod(listener->socketPath().c_str(), 0777);

    pid_t child = ::fork();
    if (child == 0) {
        // The group is changed first, since after setuid the process no longer has the right to
        // change it. The child leaves through _exit so that it does not run the parent's cleanup
        // or the remaining tests.
        if (::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0) ::_exit(3);
        SocketClient client(listener->socketPath());
        // Connecting is expected to succeed, as the file modes allow it. The refusal shows only in
        // the absence of an answer, which is exit status 0.
        if (!client.connected()) ::_exit(4);
        client.sendFrame(testing::ping("intruder"));
        ::_exit(client.readFrame() ? 1 : 0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child killed by a signal has no exit status to compare, so that case is ruled out first.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: answered, 3: could not become nobody, 4: could not connect";

    // Shows that the refusal above was about the user: the same socket still serves its owner.
    SocketClient owner(listener->socketPath());
    EXPECT_TRUE(owner.request(testing::ping("owner")));
}

}  // namespace
}  // namespace velmo
