// velmo-computer-use-mcp: the service's operations as MCP tools over stdio,
// or over HTTP with --http.
//
//   velmo-computer-use-mcp [--zone X,Y,W,H] [--service PATH]
//                          [--http [HOST:]PORT [--allow-remote] [--token-file FILE] [--session-idle SECONDS]]
//
// Without VELMO_COMPUTER_USE_SOCK the server runs the service as its own
// child (PATH, else velmo-computer-use-service beside this program); with it,
// the service listening there is used. Standard output carries only protocol
// messages; everything else goes to standard error.

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "mcp/computer_use_tools.h"
#include "mcp/hot_zone.h"
#include "mcp/http/http_mode.h"
#include "mcp/service_child.h"
#include "mcp/stdio_server.h"
#include "platform/linux/session_screen_capture.h"

namespace {

volatile std::sig_atomic_t stopRequested = 0;

void requestStop(int) { stopRequested = 1; }

struct Options {
    std::optional<velmo::BoundaryRect> zone;
    std::string serviceBinary;
    std::optional<velmo::mcp::http::HttpOptions> http;
};

constexpr const char* usage =
    "usage: velmo-computer-use-mcp [--zone X,Y,W,H] [--service PATH]\n"
    "                              [--http [HOST:]PORT [--allow-remote] [--token-file FILE] [--session-idle SECONDS]]\n";

std::optional<std::chrono::seconds> secondsOf(const std::string& text) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 9) return std::nullopt;
    auto seconds = std::chrono::seconds(std::stol(text));
    if (seconds.count() == 0) return std::nullopt;
    return seconds;
}

// The HTTP options; false when one is not understood.
bool parseHttpOption(const std::string& argument, int& index, int argc, char** argv, velmo::mcp::http::HttpOptions& http) {
    bool hasValue = index + 1 < argc;
    if (argument == "--allow-remote") {
        http.allowRemote = true;
    } else if (argument == "--token-file" && hasValue) {
        http.tokenFile = argv[++index];
    } else if (argument == "--session-idle" && hasValue) {
        auto seconds = secondsOf(argv[++index]);
        if (!seconds) return false;
        http.sessionIdle = *seconds;
    } else {
        return false;
    }
    return true;
}

std::string siblingService() {
    std::error_code error;
    auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    return (error ? std::filesystem::path(".") : self.parent_path()).append("velmo-computer-use-service").string();
}

std::optional<Options> parseOptions(int argc, char** argv) {
    Options options{std::nullopt, siblingService(), std::nullopt};
    velmo::mcp::http::HttpOptions http;
    bool httpOptionGiven = false;
    for (int index = 1; index < argc; ++index) {
        std::string argument = argv[index];
        if (argument == "--zone" && index + 1 < argc) {
            options.zone = velmo::mcp::parseZone(argv[++index]);
            if (!options.zone) return std::nullopt;
        } else if (argument == "--service" && index + 1 < argc) {
            options.serviceBinary = argv[++index];
        } else if (argument == "--http" && index + 1 < argc) {
            http.listen = argv[++index];
        } else if (parseHttpOption(argument, index, argc, argv, http)) {
            httpOptionGiven = true;
        } else {
            return std::nullopt;
        }
    }
    // The HTTP options mean nothing over stdio.
    if (httpOptionGiven && http.listen.empty()) return std::nullopt;
    if (!http.listen.empty()) options.http = http;
    return options;
}

// A stop signal ends the reading of the input (the thread that reads takes
// it), so that the child is stopped on the way out.
// A host that ignores SIGCHLD would make the child unwaitable, and look dead.
void installSignalHandlers(bool overHttp) {
    ::signal(SIGPIPE, SIG_IGN);
    ::signal(SIGCHLD, SIG_DFL);
    // The HTTP server takes the stop signals itself.
    if (overHttp) return;
    struct sigaction action {};
    action.sa_handler = requestStop;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

// Standard output carries protocol messages only; libraries that log to it
// (GLib's default handler does, for debug and info messages) get standard
// error instead. The protocol keeps its own descriptor.
int protocolOutput() {
    int output = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    ::dup2(STDERR_FILENO, STDOUT_FILENO);
    return output;
}

std::unique_ptr<velmo::mcp::ServiceConnection> serviceConnection(const Options& options, velmo::mcp::CallCancellation& cancellation) {
    if (const char* socket = std::getenv("VELMO_COMPUTER_USE_SOCK"); socket && *socket) {
        return std::make_unique<velmo::mcp::SocketServiceConnection>(socket, velmo::mcp::defaultAnswerStallLimit, &cancellation);
    }
    return std::make_unique<velmo::mcp::ServiceChild>(options.serviceBinary, velmo::mcp::ServiceChildSettings{.cancellation = &cancellation});
}

// Over HTTP every session brings its own cancellation.
std::unique_ptr<velmo::mcp::SharedService> sharedService(const Options& options) {
    if (const char* socket = std::getenv("VELMO_COMPUTER_USE_SOCK"); socket && *socket) {
        return std::make_unique<velmo::mcp::SocketSharedService>(socket);
    }
    return std::make_unique<velmo::mcp::ServiceChild>(options.serviceBinary);
}

std::unique_ptr<velmo::ScreenCapture> screenCapture() { return velmo::linux_desktop::makeSessionScreenCapture(); }

int serveHttp(const Options& options) {
    auto screen = screenCapture();
    return velmo::mcp::http::serveHttp(*options.http, {[&options] { return sharedService(options); }, screen.get(), options.zone,
                                                       {"velmo-computer-use", VELMO_MCP_VERSION}});
}

}  // namespace

int main(int argc, char** argv) {
    auto options = parseOptions(argc, argv);
    if (!options) {
        std::cerr << usage;
        return 2;
    }
    installSignalHandlers(options->http.has_value());
    int output = protocolOutput();
    if (options->http) return serveHttp(*options);
    velmo::mcp::CallCancellation cancellation;
    auto service = serviceConnection(*options, cancellation);
    std::unique_ptr<velmo::ScreenCapture> screen = screenCapture();
    velmo::mcp::ComputerUseTools tools(*service, screen.get(), options->zone);
    velmo::mcp::StdioServer server(tools, "velmo-computer-use", VELMO_MCP_VERSION, cancellation, STDIN_FILENO, output);
    server.run(stopRequested);
    return 0;
}
