// velmo-computer-use-mcp: the service's operations as MCP tools over stdio.
//
//   velmo-computer-use-mcp [--zone X,Y,W,H] [--service PATH]
//
// Without VELMO_COMPUTER_USE_SOCK the server runs the service as its own
// child (PATH, else velmo-computer-use-service beside this program); with it,
// the service listening there is used. Standard output carries only protocol
// messages; everything else goes to standard error.

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "mcp/computer_use_tools.h"
#include "mcp/hot_zone.h"
#include "mcp/service_child.h"
#include "mcp/stdio_server.h"
#include "platform/linux/session_screen_capture.h"

namespace {

volatile std::sig_atomic_t stopRequested = 0;

void requestStop(int) { stopRequested = 1; }

struct Options {
    std::optional<velmo::BoundaryRect> zone;
    std::string serviceBinary;
};

std::string siblingService() {
    std::error_code error;
    auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    return (error ? std::filesystem::path(".") : self.parent_path()).append("velmo-computer-use-service").string();
}

std::optional<Options> parseOptions(int argc, char** argv) {
    Options options{std::nullopt, siblingService()};
    for (int index = 1; index < argc; ++index) {
        std::string argument = argv[index];
        if (argument == "--zone" && index + 1 < argc) {
            options.zone = velmo::mcp::parseZone(argv[++index]);
            if (!options.zone) return std::nullopt;
        } else if (argument == "--service" && index + 1 < argc) {
            options.serviceBinary = argv[++index];
        } else {
            return std::nullopt;
        }
    }
    return options;
}

// A stop signal ends the reading of the input (the thread that reads takes
// it), so that the child is stopped on the way out.
// A host that ignores SIGCHLD would make the child unwaitable, and look dead.
void installSignalHandlers() {
    struct sigaction action {};
    action.sa_handler = requestStop;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
    ::signal(SIGPIPE, SIG_IGN);
    ::signal(SIGCHLD, SIG_DFL);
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

}  // namespace

int main(int argc, char** argv) {
    auto options = parseOptions(argc, argv);
    if (!options) {
        std::cerr << "usage: velmo-computer-use-mcp [--zone X,Y,W,H] [--service PATH]\n";
        return 2;
    }
    installSignalHandlers();
    int output = protocolOutput();
    velmo::mcp::CallCancellation cancellation;
    auto service = serviceConnection(*options, cancellation);
    std::unique_ptr<velmo::ScreenCapture> screen = velmo::linux_desktop::makeSessionScreenCapture();
    velmo::mcp::ComputerUseTools tools(*service, screen.get(), options->zone);
    velmo::mcp::StdioServer server(tools, "velmo-computer-use", VELMO_MCP_VERSION, cancellation, STDIN_FILENO, output);
    server.run(stopRequested);
    return 0;
}
