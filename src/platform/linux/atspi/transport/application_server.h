#pragma once

// What the service accepts as an application's own accessibility server.
// The address comes from the application itself, so it is outside input:
// D-Bus addresses can name programs to run (unixexec), hosts to reach (tcp)
// and daemons to start (autolaunch), and a local socket can be anybody's.

#include <sys/types.h>

#include <string_view>

typedef struct DBusConnection DBusConnection;

namespace velmo::linux_desktop {

// One local socket, by path or abstract name, and nothing else: no second
// address to fall back on, no transport that runs, reaches or starts
// anything.
bool isLocalSocketAddress(std::string_view address);

// Whether the connection's peer is the given process of this user, by the
// kernel's credentials of the socket rather than anything the peer says.
bool isServedByOwnProcess(DBusConnection* connection, pid_t process);

}  // namespace velmo::linux_desktop
