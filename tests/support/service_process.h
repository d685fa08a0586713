#pragma once

// Starts the real service binary as a child process, as the parent
// application does, and ends it with the test.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace velmo::testing {

struct ProcessOutcome {
    int exitStatus = -1;
    std::string standardError;
};

class ServiceProcess {
public:
    // Environment additions; a value of std::nullopt removes the variable.
    using Environment = std::map<std::string, std::optional<std::string>>;

    ServiceProcess(const std::string& binary, const Environment& environment, const std::string& stderrPath) : stderrPath_(stderrPath) {
        pid_ = ::fork();
        if (pid_ == 0) {
            for (const auto& [name, value] : environment) {
                if (value) ::setenv(name.c_str(), value->c_str(), 1);
                else ::unsetenv(name.c_str());
            }
            int errorFd = ::open(stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(errorFd, STDERR_FILENO);
            ::execl(binary.c_str(), binary.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
    }

    ~ServiceProcess() { stop(); }
    ServiceProcess(const ServiceProcess&) = delete;
    ServiceProcess& operator=(const ServiceProcess&) = delete;

    pid_t pid() const { return pid_; }

    // The most memory the process has held resident so far (VmHWM), in
    // kilobytes; -1 when it cannot be read.
    long peakResidentKilobytes() const {
        std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
        }
        return -1;
    }

    // Waits for the process to end by itself (start-up failures).
    ProcessOutcome waitForExit(std::chrono::seconds limit = std::chrono::seconds(10)) {
        auto deadline = std::chrono::steady_clock::now() + limit;
        int status = 0;
        while (std::chrono::steady_clock::now() < deadline) {
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, standardError()};
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        stop();
        return {-1, standardError()};
    }

    std::string standardError() const {
        std::ifstream file(stderrPath_);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

    void stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    std::string stderrPath_;
};

}  // namespace velmo::testing
