// What the service accepts as an application's own server. The address is
// the application's word, so none that could run a program, reach a host
// or start a daemon may be opened, and a local socket must be served by the
// application's own process.

#include <dbus/dbus.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "platform/linux/atspi/transport/application_server.h"
#include "platform/linux/atspi/transport/dbus_connection_pool.h"
#include "tcp_listener.h"
#include "temporary_directory.h"

namespace velmo::linux_desktop {
namespace {

struct AddressCase {
    const char* address;
    bool accepted;
};

TEST(ApplicationServerTest, onlyOneLocalSocketIsAnAcceptableAddress) {
    const AddressCase cases[] = {
        {"unix:path=/run/user/1000/at-spi/socket", true},
        {"unix:abstract=/tmp/dbus-Ab12Cd", true},
        {"unix:abstract=/tmp/dbus-Ab12Cd,guid=0123456789abcdef0123456789abcdef", true},
        {"unix:path=/tmp/a%2cb", true},
        {"unixexec:path=/bin/sh,argv1=-c,argv2=touch%20/tmp/owned", false},
        {"tcp:host=127.0.0.1,port=4000", false},
        {"nonce-tcp:host=127.0.0.1,port=4000,noncefile=/tmp/n", false},
        {"autolaunch:", false},
        {"launchd:env=DBUS_LAUNCHD_SESSION_BUS_SOCKET", false},
        {"systemd:", false},
        {"unix:path=/tmp/a;unixexec:path=/bin/sh", false},
        {"unix:path=/tmp/a;unix:path=/tmp/b", false},
        {"unix:path=/tmp/a,abstract=/tmp/b", false},
        {"unix:tmpdir=/tmp", false},
        {"unix:dir=/tmp", false},
        {"unix:runtime=yes", false},
        {"unix:path=/tmp/a,argv0=sh", false},
        {"unix:", false},
        {"unix:path=", false},
        {"", false},
        {"garbage", false},
    };
    for (const auto& test : cases) EXPECT_EQ(isLocalSocketAddress(test.address), test.accepted) << test.address;
}

// A listening socket of this process; a connection to it has this process
// as its peer.
class LocalListener {
public:
    LocalListener() {
        path_ = directory_ / "server";
        socket_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
        EXPECT_EQ(::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(socket_, 8), 0);
    }
    ~LocalListener() { ::close(socket_); }
    LocalListener(const LocalListener&) = delete;
    LocalListener& operator=(const LocalListener&) = delete;

    std::string address() const { return "unix:path=" + path_; }

private:
    testing::TemporaryDirectory directory_;
    std::string path_;
    int socket_ = -1;
};

TEST(ApplicationServerTest, aLocalSocketCountsOnlyAsTheProcessThatListensOnIt) {
    LocalListener listener;
    DBusConnection* connection = dbus_connection_open_private(listener.address().c_str(), nullptr);
    ASSERT_NE(connection, nullptr);
    EXPECT_TRUE(isServedByOwnProcess(connection, getpid()));
    EXPECT_FALSE(isServedByOwnProcess(connection, getppid()));
    EXPECT_FALSE(isServedByOwnProcess(connection, 0));
    dbus_connection_close(connection);
    dbus_connection_unref(connection);
}

TEST(ApplicationServerTest, thePoolOpensAnApplicationsSocketOnlyForItsOwnProcess) {
    LocalListener listener;
    auto& pool = DBusConnectionPool::shared();
    EXPECT_EQ(pool.acquire(listener.address(), DBusPeer::applicationProcess(getppid())), nullptr);
    auto connection = pool.acquire(listener.address(), DBusPeer::applicationProcess(getpid()));
    EXPECT_NE(connection, nullptr);
}

TEST(ApplicationServerTest, anAddressThatWouldRunAProgramOrReachAHostIsNeverOpened) {
    testing::TemporaryDirectory directory;
    std::filesystem::path marker = directory / "ran";
    testing::TcpListener tcp;
    const std::string addresses[] = {
        "unixexec:path=/bin/sh,argv0=sh,argv1=-c,argv2=touch%20" + marker.string(),
        "tcp:host=127.0.0.1,port=" + std::to_string(tcp.port()),
        "nonce-tcp:host=127.0.0.1,port=" + std::to_string(tcp.port()) + ",noncefile=" + (directory / "nonce"),
        "unix:path=" + (directory / "absent") + ";unixexec:path=/bin/sh,argv0=sh,argv1=-c,argv2=touch%20" + marker.string(),
    };
    for (const auto& address : addresses) {
        EXPECT_EQ(DBusConnectionPool::shared().acquire(address, DBusPeer::applicationProcess(getpid())), nullptr) << address;
        EXPECT_FALSE(std::filesystem::exists(marker)) << address;
        EXPECT_FALSE(tcp.anybodyCame()) << address;
    }
}

}  // namespace
}  // namespace velmo::linux_desktop
