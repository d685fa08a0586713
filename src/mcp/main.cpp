// velmo-computer-use-mcp: the service's operations as MCP tools over stdio.
//
//   velmo-computer-use-mcp [--zone X,Y,W,H] [--service PATH]
//
// Without VELMO_COMPUTER_USE_SOCK the server runs the service as its own
// child (PATH, else velmo-computer-use-service beside this program); with it,
// the service listening there is used. Standard output carries only protocol
// messages; everything else goes to standard error.

#include <signal.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

#include "mcp/computer_use_tools.h"
#include "mcp/hot_zone.h"
#include "mcp/mcp_session.h"
#include "mcp/service_child.h"
#include "platform/linux/x11_screen_capture.h"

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

// Interrupted reads end the loop, so that the child is stopped on the way out.
void installStopHandlers() {
    struct sigaction action {};
    action.sa_handler = requestStop;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
    ::signal(SIGPIPE, SIG_IGN);
}

std::unique_ptr<velmo::mcp::ServiceConnection> serviceConnection(const Options& options) {
    if (const char* socket = std::getenv("VELMO_COMPUTER_USE_SOCK"); socket && *socket) {
        return std::make_unique<velmo::mcp::SocketServiceConnection>(socket);
    }
    return std::make_unique<velmo::mcp::ServiceChild>(options.serviceBinary);
}

}  // namespace

int main(int argc, char** argv) {
    auto options = parseOptions(argc, argv);
    if (!options) {
        std::cerr << "usage: velmo-computer-use-mcp [--zone X,Y,W,H] [--service PATH]\n";
        return 2;
    }
    installStopHandlers();
    auto service = serviceConnection(*options);
    std::unique_ptr<velmo::ScreenCapture> screen;
    if (const char* display = std::getenv("DISPLAY"); display && *display) screen = std::make_unique<velmo::linux_desktop::X11ScreenCapture>();
    velmo::mcp::ComputerUseTools tools(*service, screen.get(), options->zone);
    velmo::mcp::McpSession session(tools, "velmo-computer-use", VELMO_MCP_VERSION);

    std::string line;
    while (!stopRequested && std::getline(std::cin, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        if (auto reply = session.handleLine(line)) {
            std::cout << *reply << '\n' << std::flush;
            if (!std::cout) break;
        }
    }
    return 0;
}
