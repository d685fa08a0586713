// Whom a process of this user trusts behind the service's socket: the rule
// as tables (another user's directory or peer cannot be made by an ordinary
// user, so the decision is tested with the facts the kernel would give), and
// the readings of the file system and the kernel that feed it.

#include "protocol/socket_trust.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "temporary_directory.h"

namespace velmo {
namespace {

constexpr uid_t self = 1000;
constexpr uid_t otherUser = 1001;

struct DirectoryCase {
    const char* name;
    DirectoryFacts facts;
    SocketTrust expected;
};

TEST(SocketTrust, aDirectoryIsTrustedOnlyWhenNobodyButThisUserOrRootCanReplaceTheSocket) {
    const std::vector<DirectoryCase> cases{
        {"own, private", {false, self, S_IFDIR | 0700}, SocketTrust::trusted},
        {"own, others may read", {false, self, S_IFDIR | 0755}, SocketTrust::trusted},
        {"own, sticky and open", {false, self, S_IFDIR | 01777}, SocketTrust::trusted},
        {"root's, like /run/user", {false, 0, S_IFDIR | 0755}, SocketTrust::trusted},
        {"root's sticky /tmp", {false, 0, S_IFDIR | 01777}, SocketTrust::trusted},
        {"another user's, private", {false, otherUser, S_IFDIR | 0700}, SocketTrust::directoryOwnedByAnotherUser},
        {"another user's, sticky", {false, otherUser, S_IFDIR | 01777}, SocketTrust::directoryOwnedByAnotherUser},
        {"own, group may write", {false, self, S_IFDIR | 0770}, SocketTrust::directoryOpenToOthers},
        {"own, others may write", {false, self, S_IFDIR | 0707}, SocketTrust::directoryOpenToOthers},
        {"root's, open and not sticky", {false, 0, S_IFDIR | 0777}, SocketTrust::directoryOpenToOthers},
        {"a link of this user's", {true, self, S_IFLNK | 0777}, SocketTrust::directoryIsSymbolicLink},
        {"a link of another user's", {true, otherUser, S_IFLNK | 0777}, SocketTrust::directoryIsSymbolicLink},
    };
    for (const auto& [name, facts, expected] : cases) EXPECT_EQ(directoryTrust(facts, self), expected) << name;
}

TEST(SocketTrust, aPeerIsTrustedWhenItIsThisUserOrRoot) {
    EXPECT_EQ(peerTrust(self, self), SocketTrust::trusted);
    EXPECT_EQ(peerTrust(0, self), SocketTrust::trusted);
    EXPECT_EQ(peerTrust(otherUser, self), SocketTrust::peerIsAnotherUser);
    EXPECT_EQ(peerTrust(self, 0), SocketTrust::peerIsAnotherUser);
}

TEST(SocketTrust, theSocketsDirectoryIsReadWithoutFollowingALink) {
    testing::TemporaryDirectory directory;
    struct FileSystemCase {
        const char* name;
        mode_t mode;
        SocketTrust expected;
    };
    for (const auto& [name, mode, expected] : std::vector<FileSystemCase>{{"private", 0700, SocketTrust::trusted},
                                                                          {"sticky and open", 01777, SocketTrust::trusted},
                                                                          {"open to others", 0777, SocketTrust::directoryOpenToOthers}}) {
        std::string place = directory / name;
        ASSERT_EQ(::mkdir(place.c_str(), 0700), 0);
        ASSERT_EQ(::chmod(place.c_str(), mode), 0);
        EXPECT_EQ(socketDirectoryTrust(place + "/computer-use.sock"), expected) << name;
    }
    std::filesystem::create_directory_symlink(directory / "private", directory / "link");
    EXPECT_EQ(socketDirectoryTrust(directory / "link/computer-use.sock"), SocketTrust::directoryIsSymbolicLink);
    EXPECT_EQ(socketDirectoryTrust(directory / "missing/computer-use.sock"), SocketTrust::directoryUnreadable);
}

TEST(SocketTrust, aConnectedPeerIsJudgedByItsKernelCredentials) {
    int ends[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    EXPECT_EQ(connectedPeerTrust(ends[0]), SocketTrust::trusted);
    ::close(ends[0]);
    ::close(ends[1]);
    int pipeEnds[2];
    ASSERT_EQ(::pipe2(pipeEnds, O_CLOEXEC), 0);
    EXPECT_EQ(connectedPeerTrust(pipeEnds[0]), SocketTrust::peerUnknown) << "a pipe has no credentials";
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
}

}  // namespace
}  // namespace velmo
