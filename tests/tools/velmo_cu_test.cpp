// The command-line client against a socket another user set up first: it
// must send nothing and say why. Giving a directory or a listening socket
// to another user needs root; as an ordinary user these tests skip, and the
// rule itself is covered by the tables of tests/protocol/socket_trust_test.cpp.

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "protocol/ipc_framing.h"
#include "temporary_directory.h"

namespace velmo {
namespace {

constexpr uid_t clientUid = 65534;
constexpr uid_t strangerUid = 65533;
constexpr int cannotTalkToTheService = 2;

void becomeUser(uid_t uid) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0) ::_exit(126);
}

// Another user's process listening at path, which answers ok to whatever
// comes, as the one in the report did; it counts the bytes it was sent.
class StrangerListener {
public:
    explicit StrangerListener(const std::string& path) {
        int ready[2];
        if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(result_, O_CLOEXEC) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            becomeUser(strangerUid);
            listenAndCount(path, ready[1], result_[1]);
        }
        ::close(ready[1]);
        ::close(result_[1]);
        char byte = 0;
        listening_ = ::read(ready[0], &byte, 1) == 1;
        ::close(ready[0]);
    }
    ~StrangerListener() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        ::close(result_[0]);
    }

    bool listening() const { return listening_; }

    // What the listener was sent before it gave up waiting.
    long bytesReceived() {
        long count = -1;
        if (::read(result_[0], &count, sizeof count) != sizeof count) return -1;
        return count;
    }

private:
    [[noreturn]] static void listenAndCount(const std::string& path, int ready, int result) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.data(), path.size());
        if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 4) != 0) ::_exit(1);
        ::chmod(path.c_str(), 0777);
        [[maybe_unused]] ssize_t said = ::write(ready, "r", 1);
        long count = 0;
        pollfd waiting{listener, POLLIN, 0};
        if (::poll(&waiting, 1, 2000) == 1) {
            int client = ::accept(listener, nullptr, nullptr);
            pollfd incoming{client, POLLIN, 0};
            char buffer[4096];
            while (::poll(&incoming, 1, 1000) == 1) {
                ssize_t got = ::read(client, buffer, sizeof buffer);
                if (got <= 0) break;
                count += got;
                std::string answer = IPCFraming::encodeFrame(R"({"schemaVersion":1,"requestId":"x","ok":true,"result":{}})");
                [[maybe_unused]] ssize_t sent = ::write(client, answer.data(), answer.size());
            }
        }
        [[maybe_unused]] ssize_t told = ::write(result, &count, sizeof count);
        ::_exit(0);
    }

    pid_t pid_ = -1;
    int result_[2] = {-1, -1};
    bool listening_ = false;
};

struct ClientOutcome {
    int exitStatus = -1;
    std::string standardError;
};

// The client as the user clientUid, with nothing in its environment that
// names a socket or a runtime directory.
ClientOutcome runClientAsAnotherUser(std::vector<std::string> arguments) {
    int errors[2];
    if (::pipe2(errors, O_CLOEXEC) != 0) return {};
    arguments.insert(arguments.begin(), VELMO_CLIENT_BINARY);
    pid_t pid = ::fork();
    if (pid == 0) {
        becomeUser(clientUid);
        ::dup2(errors[1], STDERR_FILENO);
        std::vector<char*> argv;
        for (auto& argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        char path[] = "PATH=/usr/bin:/bin";
        char* environment[] = {path, nullptr};
        ::execve(argv[0], argv.data(), environment);
        ::_exit(127);
    }
    ::close(errors[1]);
    ClientOutcome outcome;
    char buffer[4096];
    for (ssize_t got; (got = ::read(errors[0], buffer, sizeof buffer)) > 0;) outcome.standardError.append(buffer, static_cast<std::size_t>(got));
    ::close(errors[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    outcome.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return outcome;
}

TEST(CommandLineClient, refusesTheFallbackDirectoryWhenAnotherUserMadeItFirst) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as two other users";
    const std::string fallback = "/tmp/velmo-" + std::to_string(clientUid);
    std::filesystem::remove_all(fallback);
    {
        StrangerListener stranger(fallback + "/computer-use.sock");
        ASSERT_TRUE(stranger.listening());
        auto outcome = runClientAsAnotherUser({"write_clipboard_text", R"({"text":"secret"})"});
        EXPECT_EQ(outcome.exitStatus, cannotTalkToTheService) << outcome.standardError;
        EXPECT_NE(outcome.standardError.find("will not talk to " + fallback + "/computer-use.sock: it lies in a directory of another user"),
                  std::string::npos)
            << outcome.standardError;
        EXPECT_EQ(stranger.bytesReceived(), 0);
    }
    std::filesystem::remove_all(fallback);
}

TEST(CommandLineClient, refusesANamedSocketThatAnotherUserServes) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as two other users";
    testing::TemporaryDirectory directory;
    // Sticky like /tmp: the stranger may bind there, and the client reach it.
    ASSERT_EQ(::chmod(directory.path().c_str(), 01777), 0);
    std::string socketPath = directory / "computer-use.sock";
    StrangerListener stranger(socketPath);
    ASSERT_TRUE(stranger.listening());
    auto outcome = runClientAsAnotherUser({"--socket", socketPath, "write_clipboard_text", R"({"text":"secret"})"});
    EXPECT_EQ(outcome.exitStatus, cannotTalkToTheService) << outcome.standardError;
    EXPECT_NE(outcome.standardError.find("it is served by a process of another user"), std::string::npos) << outcome.standardError;
    EXPECT_EQ(stranger.bytesReceived(), 0);
}

}  // namespace
}  // namespace velmo
