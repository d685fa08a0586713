#pragma once

// A program the test starts on the desktop and ends with the test, with
// everything it started in its own process group.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <memory>
#include <thread>
#include <vector>

namespace velmo::testing {

class ChildProgram {
public:
    // inChild runs in the new process just before the program replaces it.
    explicit ChildProgram(std::vector<std::string> arguments, std::function<void()> inChild = {}) {
        pid_ = ::fork();
        if (pid_ == 0) {
            ::setpgid(0, 0);
            if (inChild) inChild();
            int quiet = ::open("/dev/null", O_WRONLY);
            ::dup2(quiet, STDOUT_FILENO);
            ::dup2(quiet, STDERR_FILENO);
            std::vector<char*> argv;
            for (auto& argument : arguments) argv.push_back(argument.data());
            argv.push_back(nullptr);
            ::execvp(argv[0], argv.data());
            ::_exit(127);
        }
        if (pid_ > 0) ::setpgid(pid_, pid_);
    }
    ~ChildProgram() {
        if (pid_ <= 0) return;
        ::kill(-pid_, SIGTERM);
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        int status = 0;
        while (::waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(-pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    ChildProgram(const ChildProgram&) = delete;
    ChildProgram& operator=(const ChildProgram&) = delete;

    pid_t pid() const { return pid_; }

    // False once the program has ended, for whatever reason.
    bool running() {
        if (pid_ <= 0) return false;
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) != pid_) return true;
        endStatus_ = status;
        pid_ = -1;
        return false;
    }
    // How it ended, as waitpid told: a signal's number when one killed it.
    std::string howItEnded() const {
        if (WIFSIGNALED(endStatus_)) return "killed by signal " + std::to_string(WTERMSIG(endStatus_));
        return "exited with status " + std::to_string(WEXITSTATUS(endStatus_));
    }

private:
    int endStatus_ = 0;
    pid_t pid_ = -1;
};

// Asks again until the answer satisfies the test or the time is up; the
// desktop answers asynchronously, and how long it takes is not the question.
template <class Question, class Test>
auto eventually(Question&& question, Test&& test, std::chrono::seconds limit = std::chrono::seconds(30)) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    auto answer = question();
    while (!test(answer) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        answer = question();
    }
    return answer;
}

}  // namespace velmo::testing
