/*
 * Reads the pipe to its end before pclose waits, so long output cannot block the command; standard
 * error is not collected.
 */
#pragma once

// Runs a shell command of the test's own and collects what it printed.

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <string>

namespace velmo::testing {

struct CommandOutcome {
    int exitStatus = -1;
    std::string output;
};

inline CommandOutcome runCommand(const std::string& command) {
    CommandOutcome outcome;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return outcome;
    std::array<char, 4096> buffer{};
    while (std::size_t count = std::fread(buffer.data(), 1, buffer.size(), pipe)) outcome.output.append(buffer.data(), count);
    int status = ::pclose(pipe);
    // A shell killed by a signal gives -1, the same as one that popen could not start.
    outcome.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return outcome;
}

inline std::string commandOutput(const std::string& command) { return runCommand(command).output; }

}  // namespace velmo::testing
