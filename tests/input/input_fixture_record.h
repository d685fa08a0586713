#pragma once

// Reads what the input fixture wrote about the events that reached it.

#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "child_program.h"

namespace velmo::testing {

class InputFixtureRecord {
public:
    explicit InputFixtureRecord(std::string path) : path_(std::move(path)) {}

    std::vector<std::string> lines() const {
        std::ifstream file(path_);
        std::vector<std::string> lines;
        for (std::string line; std::getline(file, line);) lines.push_back(line);
        return lines;
    }

    bool contains(const std::string& line) const {
        auto all = lines();
        return std::find(all.begin(), all.end(), line) != all.end();
    }

    // Waits for the line; the toolkit reads its events when it gets to them.
    bool eventuallyContains(const std::string& line, std::chrono::seconds limit = std::chrono::seconds(10)) const {
        return eventually([&] { return contains(line); }, [](bool found) { return found; }, limit);
    }

    // The click area's screen position, once the window is shown.
    std::optional<std::pair<int, int>> origin() const {
        auto found = eventually(
            [&]() -> std::optional<std::pair<int, int>> {
                for (const auto& line : lines()) {
                    int x = 0;
                    int y = 0;
                    if (std::sscanf(line.c_str(), "origin %d %d", &x, &y) == 2) return std::pair{x, y};
                }
                return std::nullopt;
            },
            [](const auto& value) { return value.has_value(); });
        return found;
    }

    const std::string& path() const { return path_; }

private:
    std::string path_;
};

}  // namespace velmo::testing
