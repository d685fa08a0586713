#include "service/service_app.h"

#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <exception>
#include <memory>

#include "platform/linux/linux_platform.h"
#include "platform/linux/x11_display_loss.h"
#include "service/diagnostics_executor.h"
#include "service/dispatch_table.h"
#include "service/ipc_listener.h"
#include "platform/service_log.h"

extern char** environ;

namespace velmo {

namespace {

// The socket the service listens at, for the last words of a process that
// loses its display.
std::string listeningPath;

void sayDisplayLost() {
    logLine(std::string(logPrefix) + "lost the X display; exiting");
    (void)::unlink(listeningPath.c_str());
}

std::map<std::string, std::string> processEnvironment() {
    std::map<std::string, std::string> environment;
    for (char** entry = environ; entry && *entry; ++entry) {
        std::string text(*entry);
        auto separator = text.find('=');
        if (separator == std::string::npos) continue;
        environment.emplace(text.substr(0, separator), text.substr(separator + 1));
    }
    return environment;
}

}  // namespace

std::string chooseSocketPath(const std::map<std::string, std::string>& environment) {
    if (auto primary = environment.find(std::string(primarySocketVariable)); primary != environment.end()) return primary->second;
    if (auto fallback = environment.find(std::string(fallbackSocketVariable)); fallback != environment.end()) return fallback->second;
    return {};
}

void VelmoComputerUseServiceApp::main() {
    std::string path = chooseSocketPath(processEnvironment());
    if (path.empty()) {
        writeStandardError(std::string(logPrefix) + "missing " + std::string(primarySocketVariable) + " env var; refusing to start\n");
        std::exit(exitMissingSocketPath);
    }

    // Writes to vanished peers on any descriptor (sockets, pipes of helper
    // programs) must fail with EPIPE rather than end the service.
    std::signal(SIGPIPE, SIG_IGN);

    installPlatform(linux_desktop::makeLinuxPlatform());
    DiagnosticsExecutor::markStarted();

    auto listener = std::make_unique<IPCListener>(path, &handleFramePayload);
    try {
        listener->start();
    } catch (const std::exception& error) {
        writeStandardError(std::string(logPrefix) + "failed to bind " + path + ": " + error.what() + "\n");
        std::exit(exitListenerFailed);
    }
    logLine(std::string(logPrefix) + "service listening at " + path);
    // A client must not find a socket that nobody will ever answer.
    listeningPath = path;
    linux_desktop::onDisplayLost(&sayDisplayLost);

    platform().mainThread->runLoop();
}

}  // namespace velmo
