#include "mcp/service_child.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <thread>

namespace velmo::mcp {

namespace {

constexpr auto startLimit = std::chrono::seconds(20);
constexpr auto stopGrace = std::chrono::seconds(3);
constexpr auto pollInterval = std::chrono::milliseconds(25);
constexpr auto endGrace = std::chrono::milliseconds(1000);

// mkdtemp creates the directory with mode 0700: only this user reaches the
// socket inside it.
std::string privateDirectory() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::error_code unreadable;
    std::string base = runtime && *runtime && std::filesystem::is_directory(runtime, unreadable) ? runtime : "/tmp";
    std::string pattern = base + "/velmo-mcp-XXXXXX";
    if (!::mkdtemp(pattern.data())) return {};
    return pattern;
}

}  // namespace

ServiceChild::ServiceChild(std::string serviceBinary, std::chrono::milliseconds stallLimit)
    : binary_(std::move(serviceBinary)), directory_(privateDirectory()), socket_(directory_ + "/service.sock", stallLimit) {
    if (!directory_.empty()) spawn();
}

ServiceChild::~ServiceChild() { stop(); }

bool ServiceChild::spawn() {
    listening_ = false;
    // A killed service leaves its socket behind; the directory is ours alone.
    std::error_code ignored;
    std::filesystem::remove(socket_.socketPath(), ignored);
    pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ < 0) return false;
    if (pid_ > 0) return true;
    // The child: the service must not outlive the server even when the
    // server is killed, and it must never write to the server's standard
    // output, which carries only protocol messages.
    // The server's own handlers would swallow the stop signal until exec.
    for (int number : {SIGTERM, SIGINT, SIGPIPE, SIGCHLD}) ::signal(number, SIG_DFL);
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) ::_exit(1);
    int devNull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ::dup2(devNull, STDIN_FILENO);
    ::dup2(STDERR_FILENO, STDOUT_FILENO);
    ::close_range(STDERR_FILENO + 1, ~0U, 0);
    ::setenv("VELMO_COMPUTER_USE_SOCK", socket_.socketPath().c_str(), 1);
    ::execl(binary_.c_str(), binary_.c_str(), static_cast<char*>(nullptr));
    std::fprintf(stderr, "[velmo-mcp] cannot run %s\n", binary_.c_str());
    ::_exit(127);
}

bool ServiceChild::running() {
    if (pid_ <= 0) return false;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == 0) return true;
    std::cerr << "[velmo-mcp] the service (pid " << pid_ << ") ended"
              << (WIFSIGNALED(status) ? " by signal " + std::to_string(WTERMSIG(status)) : " with status " + std::to_string(WEXITSTATUS(status)))
              << "\n";
    pid_ = -1;
    listening_ = false;
    return false;
}

bool ServiceChild::endsWithin(std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (running()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(pollInterval);
    }
    return true;
}

bool ServiceChild::waitUntilListening(std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (!running()) return false;
        if (acceptsConnections(socket_.socketPath())) return listening_ = true;
        std::this_thread::sleep_for(pollInterval);
    }
    return false;
}

bool ServiceChild::ready(std::string& why) {
    if (directory_.empty()) {
        why = "no private directory could be made for the service's socket";
        return false;
    }
    if (listening_ && running()) return true;
    if (running() && waitUntilListening(startLimit)) return true;
    if (running()) {
        why = "the service did not start listening within 20 s";
        return false;
    }
    if (restartsLeft_ <= 0) {
        why = "the service stopped and was already started again once";
        return false;
    }
    --restartsLeft_;
    std::cerr << "[velmo-mcp] starting the service again\n";
    if (spawn() && waitUntilListening(startLimit)) return true;
    why = "the service could not be started again";
    return false;
}

ServiceReply ServiceChild::call(std::string_view kind, const JSONValue& payload) {
    std::string why;
    if (!ready(why)) return unavailableReply("The computer-use service is not available: " + why + ".");
    ServiceReply reply = socket_.call(kind, payload);
    if (reply.ok || reply.error.code != connection_code::serviceUnavailable) return reply;
    if (!endsWithin(endGrace)) return reply.requestSent ? stopHung(std::move(reply)) : reply;
    if (!reply.requestSent) {
        // It died before the request reached it: nothing was done, so the
        // request goes to the service started in its place.
        if (!ready(why)) return unavailableReply("The computer-use service is not available: " + why + ".");
        return socket_.call(kind, payload);
    }
    // The service died with the request: what it did of it is unknown, so the
    // request is not sent again; the next call finds a new service.
    return unavailableReply("The computer-use service stopped while handling the request; observe again before acting.");
}

ServiceReply ServiceChild::stopHung(ServiceReply reply) {
    // Alive but silent past the stall limit: it will not answer again, and
    // only a new service can.
    std::cerr << "[velmo-mcp] the service (pid " << pid_ << ") stopped answering; ending it\n";
    ::kill(pid_, SIGKILL);
    endsWithin(endGrace);
    reply.error.message = "The computer-use service stopped answering and was ended; observe again before acting.";
    return reply;
}

void ServiceChild::stop() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        auto deadline = std::chrono::steady_clock::now() + stopGrace;
        int status = 0;
        while (::waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() >= deadline) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
                break;
            }
            std::this_thread::sleep_for(pollInterval);
        }
        pid_ = -1;
    }
    if (!directory_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(directory_, ignored);
        directory_.clear();
    }
}

}  // namespace velmo::mcp
