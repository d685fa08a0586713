#pragma once

// A TCP listener on loopback that can tell whether anybody came: for tests
// that something never reaches a host it was pointed at.

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace velmo::testing {

class TcpListener {
public:
    TcpListener() {
        socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(socket_, 8);
        socklen_t length = sizeof address;
        ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    ~TcpListener() { ::close(socket_); }
    TcpListener(const TcpListener&) = delete;
    TcpListener& operator=(const TcpListener&) = delete;

    int port() const { return port_; }
    bool anybodyCame() const {
        int accepted = ::accept(socket_, nullptr, nullptr);
        if (accepted < 0) return false;
        ::close(accepted);
        return true;
    }

private:
    int socket_ = -1;
    int port_ = 0;
};

}  // namespace velmo::testing
