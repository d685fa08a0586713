#include "mcp/service_child.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <thread>
#include <vector>

#include "mcp/private_directory.h"

namespace velmo::mcp {

namespace {

constexpr auto startLimit = std::chrono::seconds(20);
constexpr auto stopGrace = std::chrono::seconds(3);
constexpr auto pollInterval = std::chrono::milliseconds(25);
constexpr auto endGrace = std::chrono::milliseconds(1000);
constexpr std::string_view socketVariable = "VELMO_COMPUTER_USE_SOCK=";

std::string freshPrivateDirectory() {
    std::string base = privateDirectoryBase();
    removeStaleDirectories(base);
    return makePrivateDirectory(base);
}

// Everything the child does between fork and exec, made before the fork: in
// a process with threads the child may make only async-signal-safe calls
// there (no allocation, no stdio, no setenv), since another thread may have
// held a lock at the fork that the child would then wait for for ever.
struct ChildLaunch {
    std::string binary;
    std::vector<std::string> variables;
    std::vector<char*> environment;
    std::vector<char*> arguments;
    std::string failure;
    struct sigaction defaultAction {};
    sigset_t noSignals{};
    pid_t parent = 0;
};

ChildLaunch childLaunch(const std::string& binary, const std::string& socketPath) {
    ChildLaunch launch;
    launch.binary = binary;
    for (char** variable = environ; *variable; ++variable) {
        if (!std::string_view(*variable).starts_with(socketVariable)) launch.variables.emplace_back(*variable);
    }
    launch.variables.push_back(std::string(socketVariable) + socketPath);
    for (auto& variable : launch.variables) launch.environment.push_back(variable.data());
    launch.environment.push_back(nullptr);
    launch.arguments = {launch.binary.data(), nullptr};
    launch.failure = "[velmo-mcp] cannot run " + binary + "\n";
    launch.defaultAction.sa_handler = SIG_DFL;
    sigemptyset(&launch.defaultAction.sa_mask);
    sigemptyset(&launch.noSignals);
    launch.parent = ::getpid();
    return launch;
}

// The child: the service must not outlive the server even when the server is
// killed, and it must never write to the server's standard output, which
// carries only protocol messages. The server's own handlers would swallow the
// stop signal until exec, and exec keeps the signal mask of the thread that
// forked, which may block signals.
[[noreturn]] void becomeService(const ChildLaunch& launch) {
    for (int number : {SIGTERM, SIGINT, SIGPIPE, SIGCHLD}) ::sigaction(number, &launch.defaultAction, nullptr);
    ::sigprocmask(SIG_SETMASK, &launch.noSignals, nullptr);
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != launch.parent) ::_exit(1);
    int devNull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ::dup2(devNull, STDIN_FILENO);
    ::dup2(STDERR_FILENO, STDOUT_FILENO);
    ::close_range(STDERR_FILENO + 1, ~0U, 0);
    ::execve(launch.binary.c_str(), launch.arguments.data(), launch.environment.data());
    [[maybe_unused]] auto written = ::write(STDERR_FILENO, launch.failure.data(), launch.failure.size());
    ::_exit(127);
}

std::string secondsText(std::chrono::milliseconds wait) { return std::to_string(std::chrono::ceil<std::chrono::seconds>(wait).count()) + " s"; }

}  // namespace

ServiceChild::ServiceChild(std::string serviceBinary, ServiceChildSettings settings)
    : binary_(std::move(serviceBinary)),
      directory_(freshPrivateDirectory()),
      cancellation_(settings.cancellation),
      socket_(directory_ + "/" + std::string(serviceSocketName), settings.stallLimit, settings.cancellation),
      stallLimit_(settings.stallLimit),
      backoff_(settings.firstRestartWait, settings.longestRestartWait) {
    if (!directory_.empty()) spawn();
}

ServiceChild::~ServiceChild() { stop(); }

bool ServiceChild::spawn() {
    listening_ = false;
    // A killed service leaves its socket behind; the directory is ours alone.
    std::error_code ignored;
    std::filesystem::remove(socket_.socketPath(), ignored);
    ChildLaunch launch = childLaunch(binary_, socket_.socketPath());
    pid_ = ::fork();
    if (pid_ == 0) becomeService(launch);
    return pid_ > 0;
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

namespace {

bool isCancelled(const CallCancellation* cancellation) { return cancellation && cancellation->cancelled(); }

}  // namespace

bool ServiceChild::endsWithin(std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (running()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(pollInterval);
    }
    return true;
}

bool ServiceChild::waitUntilListening(std::chrono::milliseconds limit, CallCancellation* cancellation) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline && !isCancelled(cancellation)) {
        if (!running()) return false;
        if (acceptsConnections(socket_.socketPath())) return listening_ = true;
        std::this_thread::sleep_for(pollInterval);
    }
    return false;
}

bool ServiceChild::ready(std::string& why, CallCancellation* cancellation) {
    if (directory_.empty()) {
        why = "no private directory could be made for the service's socket";
        return false;
    }
    if (listening_ && running()) return true;
    if (running() && waitUntilListening(startLimit, cancellation)) return true;
    if (running()) {
        why = "the service did not start listening within 20 s";
        return false;
    }
    auto now = std::chrono::steady_clock::now();
    if (auto wait = backoff_.remaining(now); wait.count() > 0) {
        why = "the service stopped; it is started again on a call after " + secondsText(wait);
        return false;
    }
    backoff_.started(now);
    std::cerr << "[velmo-mcp] starting the service again\n";
    if (spawn() && waitUntilListening(startLimit, cancellation)) return true;
    why = "the service could not be started again; it is tried again on a call after " + secondsText(backoff_.remaining(std::chrono::steady_clock::now()));
    return false;
}

ServiceReply ServiceChild::notReady(const std::string& why, CallCancellation* cancellation) const {
    return isCancelled(cancellation) ? cancelledReply() : unavailableReply("The computer-use service is not available: " + why + ".");
}

ServiceReply ServiceChild::call(std::string_view kind, const JSONValue& payload) { return call(kind, payload, cancellation_); }

ServiceReply ServiceChild::call(std::string_view kind, const JSONValue& payload, CallCancellation* cancellation) {
    SocketServiceConnection connection(socket_.socketPath(), stallLimit_, cancellation);
    std::string why;
    std::unique_lock lock(lifecycle_);
    if (!ready(why, cancellation)) return notReady(why, cancellation);
    lock.unlock();
    ServiceReply reply = connection.call(kind, payload);
    lock.lock();
    bool refused = reply.delivery == Delivery::notSent && reply.error.code == connection_code::serviceUnavailable;
    if (refused && endsWithin(endGrace)) {
        // It died before the request reached it: nothing was done, so the
        // request goes to the service started in its place.
        if (!ready(why, cancellation)) return notReady(why, cancellation);
        lock.unlock();
        reply = connection.call(kind, payload);
        lock.lock();
    }
    return settled(std::move(reply));
}

ServiceReply ServiceChild::settled(ServiceReply reply) {
    switch (reply.delivery) {
        case Delivery::answered:
            backoff_.answered();
            return reply;
        case Delivery::notSent:
        case Delivery::cancelled:
            return reply;
        case Delivery::stalled:
            return stopHung(std::move(reply));
        case Delivery::dropped:
            return dropped(std::move(reply));
    }
    return reply;
}

ServiceReply ServiceChild::stopHung(ServiceReply reply) {
    // Alive but silent past the stall limit: it will not answer again, and
    // only a new service can.
    if (running()) {
        std::cerr << "[velmo-mcp] the service (pid " << pid_ << ") stopped answering; ending it\n";
        ::kill(pid_, SIGKILL);
        endsWithin(endGrace);
    }
    reply.error.message = "The computer-use service stopped answering and was ended; observe again before acting.";
    return reply;
}

ServiceReply ServiceChild::dropped(ServiceReply reply) {
    // A service that died with the request did an unknown part of it, so the
    // request is not sent again; the next call finds a new service. One that
    // lives on only dropped this connection, and keeps serving.
    if (endsWithin(endGrace)) reply.error.message = "The computer-use service stopped while handling the request; observe again before acting.";
    return reply;
}

void ServiceChild::stop() {
    std::lock_guard lock(lifecycle_);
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
