#include "platform/linux/atspi/transport/application_server.h"

#include <dbus/dbus.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <string>

namespace velmo::linux_desktop {

namespace {

struct AddressEntries {
    DBusAddressEntry** entries = nullptr;
    int count = 0;
    ~AddressEntries() {
        if (entries) dbus_address_entries_free(entries);
    }
};

// The keys a client address of a local socket may carry; "guid" only says
// which server to expect.
constexpr std::array<std::string_view, 2> socketKeys = {"path", "abstract"};

bool namesOneSocket(DBusAddressEntry* entry) {
    int named = 0;
    for (std::string_view key : socketKeys) {
        if (const char* value = dbus_address_entry_get_value(entry, std::string(key).c_str()); value && *value) ++named;
    }
    return named == 1;
}

// libdbus has no way to list an entry's keys, so the address text is read
// for them: every key=value pair after the method must be a known one.
bool carriesOnlyKnownKeys(std::string_view address) {
    auto method = address.find(':');
    std::string_view rest = address.substr(method + 1);
    while (!rest.empty()) {
        auto end = rest.find(',');
        std::string_view pair = rest.substr(0, end);
        std::string_view key = pair.substr(0, pair.find('='));
        if (key != "guid" && std::find(socketKeys.begin(), socketKeys.end(), key) == socketKeys.end()) return false;
        if (end == std::string_view::npos) break;
        rest = rest.substr(end + 1);
    }
    return true;
}

}  // namespace

bool isLocalSocketAddress(std::string_view address) {
    if (address.empty() || address.find(';') != std::string_view::npos) return false;
    std::string text(address);
    AddressEntries parsed;
    DBusError error;
    dbus_error_init(&error);
    if (!dbus_parse_address(text.c_str(), &parsed.entries, &parsed.count, &error)) {
        dbus_error_free(&error);
        return false;
    }
    if (parsed.count != 1) return false;
    const char* method = dbus_address_entry_get_method(parsed.entries[0]);
    return method && std::string_view(method) == "unix" && namesOneSocket(parsed.entries[0]) && carriesOnlyKnownKeys(text);
}

bool isServedByOwnProcess(DBusConnection* connection, pid_t process) {
    int socket = -1;
    if (!connection || process <= 0 || !dbus_connection_get_socket(connection, &socket) || socket < 0) return false;
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 || length != sizeof credentials) return false;
    return credentials.uid == geteuid() && credentials.pid == process;
}

}  // namespace velmo::linux_desktop
