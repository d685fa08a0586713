#include "service/service_app.h"

#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/linux/linux_platform.h"
#include "platform/linux/glib/session_bus_loss.h"
#include "platform/linux/x11/display_loss.h"
#include "platform/service_log.h"
#include "service/diagnostics_executor.h"
#include "service/dispatch_table.h"
#include "service/ipc_listener.h"
#include "service/stop_signals.h"
#include "service/unreachable_display.h"
#include "service/unserved_desktop.h"

extern char** environ;

namespace velmo {

namespace {

// The socket the service listens at, for the last words of a process that
// loses its display or its session bus.
std::string listeningPath;

void sayLastWords(std::string_view why) {
    logLine(std::string(logPrefix) + std::string(why));
    (void)::unlink(listeningPath.c_str());
}

// Nothing is released when the display is lost: what was held was held on
// it, and the words run inside Xlib's handler, on a thread that may be in
// the middle of a post.
void sayDisplayLost() { sayLastWords("lost the X display; exiting"); }

void saySessionBusLost() {
    platform().events->releaseHeldInput();
    sayLastWords("lost the session bus; exiting");
}

// A drag or a hotkey cut short would leave its button or keys down for the
// person at the machine and for the next service.
void sayStopped(int signal) {
    platform().events->releaseHeldInput();
    sayLastWords("stopped by signal " + std::to_string(signal) + "; exiting");
}

// The display the environment names, when it cannot be reached. None when
// no display is named: a service run without a desktop on purpose.
std::optional<std::string> namedDisplayOutOfReach() {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display || platform().events->screenCaptureAllowed()) return std::nullopt;
    return std::string(display);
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
    for (const auto& change : linux_desktop::prepareSessionAccessibility()) logLine(std::string(logPrefix) + change);
    auto served = linux_desktop::desktopServed();
    if (served.description) logLine(std::string(logPrefix) + "desktop: " + *served.description);
    noteUnservedDesktop(served.shortfall);
    DiagnosticsExecutor::markStarted();
    noteUnreachableDisplay(namedDisplayOutOfReach());

    auto listener = std::make_unique<IPCListener>(path, &handleFramePayload);
    try {
        listener->start();
    } catch (const std::exception& error) {
        writeStandardError(std::string(logPrefix) + "failed to bind " + path + ": " + error.what() + "\n");
        std::exit(exitListenerFailed);
    }
    logLine(std::string(logPrefix) + "service listening at " + path);
    if (auto display = unreachableDisplay()) logLine(std::string(logPrefix) + "cannot reach the X display " + *display + "; desktop operations will say so");
    // A client must not find a socket that nobody will ever answer.
    listeningPath = path;
    linux_desktop::onDisplayLost(&sayDisplayLost);
    linux_desktop::onSessionBusLost(&saySessionBusLost);
    onStopSignal(&sayStopped);

    platform().mainThread->runLoop();
    platform().events->releaseHeldInput();
}

}  // namespace velmo
