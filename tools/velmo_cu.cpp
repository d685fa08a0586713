// velmo-cu: sends one request to the service and prints the response.
//
//   velmo-cu [--socket PATH] KIND [PAYLOAD-JSON]
//   velmo-cu --default-socket     print the path a client uses when none is named
//
// Exit status: 0 for an ok response, 1 for an error response, 2 when the
// service cannot be reached, answers something that is not a response, or
// stands where this user's service cannot be trusted to: behind a socket
// that a process of another user serves, or, for the fallback path in
// /tmp, in a directory that another user could have made first.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/ipc_framing.h"
#include "protocol/json_text.h"
#include "protocol/socket_trust.h"
#include "protocol/unix_socket.h"

namespace {

constexpr int exitOk = 0;
constexpr int exitErrorResponse = 1;
// Also returned for wrong usage and for a payload that does not parse, where the service is never
// contacted.
constexpr int exitUnreachable = 2;

// The fallback lies in /tmp, where anybody may create the directory first.
struct SocketChoice {
    std::string path;
    bool sharedFallback = false;
};

struct Arguments {
    SocketChoice socket;
    std::string kind;
    std::optional<std::string> payload;
};

// Without a stall limit a read ends short only at the end of the stream or
// on an error of the socket, which is worth naming.
std::string noAnswerReason(const velmo::ReadResult& read) {
    // The error number travels in the result, so the text stays right even though main closes the
    // socket before asking for it.
    if (read.end == velmo::ReadEnd::failed) return std::string("reading the answer failed: ") + std::strerror(read.error);
    return "the service closed the connection without answering";
}

void printUsage() { std::cerr << "usage: velmo-cu [--socket PATH] KIND [PAYLOAD-JSON] | velmo-cu --default-socket\n"; }

SocketChoice defaultSocket() {
    for (const char* name : {"VELMO_COMPUTER_USE_SOCK", "VELMO_CUA_SOCK"}) {
        if (const char* value = std::getenv(name); value && *value) return {value};
    }
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) return {std::string(runtime) + "/velmo/computer-use.sock"};
    return {"/tmp/velmo-" + std::to_string(::getuid()) + "/computer-use.sock", true};
}

int refuseSocket(const std::string& path, velmo::SocketTrust trust) {
    std::cerr << "velmo-cu: will not talk to " << path << ": it " << velmo::distrustReason(trust);
    if (trust == velmo::SocketTrust::directoryUnreadable) std::cerr << " (" << std::strerror(errno) << ")";
    std::cerr << "\n";
    return exitUnreachable;
}

std::optional<Arguments> parseArguments(int argc, char** argv) {
    Arguments arguments{defaultSocket(), {}, {}};
    std::vector<std::string> positional;
    for (int index = 1; index < argc; ++index) {
        std::string argument = argv[index];
        if (argument == "--socket" && index + 1 < argc) {
            arguments.socket = {argv[++index]};
        } else if (argument == "--help" || argument == "-h") {
            return std::nullopt;
        } else {
            positional.push_back(argument);
        }
    }
    if (positional.empty() || positional.size() > 2) return std::nullopt;
    arguments.kind = positional[0];
    if (positional.size() == 2) arguments.payload = positional[1];
    return arguments;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::string_view(argv[1]) == "--default-socket") {
        std::cout << defaultSocket().path << "\n";
        return 0;
    }
    auto arguments = parseArguments(argc, argv);
    if (!arguments) {
        printUsage();
        return exitUnreachable;
    }

    velmo::JSONValue request = {{"schemaVersion", 1}, {"kind", arguments->kind}, {"requestId", "velmo-cu-" + std::to_string(::getpid())}};
    if (arguments->payload) {
        try {
            request["payload"] = velmo::readJSON(*arguments->payload);
        } catch (const velmo::JSONReadError& error) {
            std::cerr << "velmo-cu: the payload is not JSON: " << error.what() << "\n";
            return exitUnreachable;
        }
    }

    const std::string& path = arguments->socket.path;
    if (arguments->socket.sharedFallback) {
        if (auto trust = velmo::socketDirectoryTrust(path); trust != velmo::SocketTrust::trusted) return refuseSocket(path, trust);
    }
    velmo::UniqueFd connection = velmo::connectUnixSocket(path);
    int fd = connection.get();
    if (!connection) {
        std::cerr << "velmo-cu: cannot connect to " << path << ": " << std::strerror(errno) << "\n";
        return exitUnreachable;
    }
    // Nothing is sent before the peer is known to be this user's.
    if (auto trust = velmo::connectedPeerTrust(fd); trust != velmo::SocketTrust::trusted) return refuseSocket(path, trust);
    if (!velmo::writeAll(fd, velmo::IPCFraming::encodeFrame(velmo::writeJSON(request)))) {
        std::cerr << "velmo-cu: the service closed the connection without answering\n";
        return exitUnreachable;
    }
    auto header = velmo::readExactly(fd, velmo::frameHeaderLength);
    auto body = header ? velmo::readExactly(fd, velmo::IPCFraming::decodeLength(header.bytes)) : std::move(header);
    connection.reset();
    if (!body) {
        std::cerr << "velmo-cu: " << noAnswerReason(body) << "\n";
        return exitUnreachable;
    }

    velmo::JSONValue response;
    try {
        response = velmo::readJSON(body.bytes);
    } catch (const velmo::JSONReadError& error) {
        std::cerr << "velmo-cu: the answer is not JSON: " << error.what() << "\n";
        return exitUnreachable;
    }
    std::cout << response.dump(2, ' ', false, velmo::JSONValue::error_handler_t::replace) << "\n";
    auto ok = response.find("ok");
    if (ok == response.end() || !ok->is_boolean()) return exitUnreachable;
    return ok->get<bool>() ? exitOk : exitErrorResponse;
}
