#pragma once

// Drives a fixture program that reads commands from a FIFO and appends one
// line to an acknowledgement file for each command it carried out
// (tests/fixtures/changing_fixture_app.py, button_grid_fixture_app.py).

#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "child_program.h"
#include "temporary_directory.h"

namespace velmo::testing {

class FifoFixture {
public:
    FifoFixture(const TemporaryDirectory& directory, const std::string& script) : fifo_(directory / "commands"), ack_(directory / "ack") {
        ::mkfifo(fifo_.c_str(), 0600);
        program_ = std::make_unique<ChildProgram>(std::vector<std::string>{"/usr/bin/python3", script, fifo_, ack_});
        commands_.open(fifo_);
    }

    pid_t pid() const { return program_->pid(); }

    // Returns as soon as the fixture has acknowledged the command: a test
    // that observes at once finds what the command set off still on its way.
    bool run(const std::string& command) {
        commands_ << command << "\n" << std::flush;
        ++sent_;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (acknowledged() < sent_) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

private:
    int acknowledged() const {
        std::ifstream file(ack_);
        int lines = 0;
        for (std::string line; std::getline(file, line);) ++lines;
        return lines;
    }

    std::string fifo_;
    std::string ack_;
    std::unique_ptr<ChildProgram> program_;
    std::ofstream commands_;
    int sent_ = 0;
};

}  // namespace velmo::testing
