#pragma once

// What the screen shows and where the X server has a window, read without
// the service: the pixels of one colour in the root window, a window's
// place from xwininfo. Tests check the service's frames against these.

#include <cmath>
#include <optional>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <utility>

#include "command_output.h"
#include "protocol/json_value.h"

namespace velmo::testing::painted {

struct Box {
    double x = 0, y = 0, width = 0, height = 0;
    double centreX() const { return x + width / 2; }
    double centreY() const { return y + height / 2; }
};

inline std::ostream& operator<<(std::ostream& stream, const Box& box) {
    return stream << box.x << "," << box.y << " " << box.width << "x" << box.height;
}

// Where the colour is painted, from the root window's pixels inside the
// area (a window's, so that other windows' pixels never count).
inline std::optional<Box> paintedBox(const std::string& colour, const Box& area) {
    auto whole = [](double value) { return std::to_string(static_cast<long>(std::lround(value))); };
    std::istringstream answer(testing::commandOutput("/usr/bin/python3 " + std::string(VELMO_SOURCE_DIR) + "/tests/support/painted_colour.py " + colour + " " +
                                                     whole(area.x) + " " + whole(area.y) + " " + whole(area.width) + " " + whole(area.height)));
    Box box;
    if (!(answer >> box.x >> box.y >> box.width >> box.height)) return std::nullopt;
    return box;
}

inline Box boxOf(const JSONValue& frame) { return {frame["x"].get<double>(), frame["y"].get<double>(), frame["width"].get<double>(), frame["height"].get<double>()}; }

// Rounding a logical place to whole screen pixels moves an edge by one.
constexpr double tolerance = 1.5;

inline bool near(const Box& seen, const Box& painted) {
    return std::abs(seen.x - painted.x) <= tolerance && std::abs(seen.y - painted.y) <= tolerance && std::abs(seen.width - painted.width) <= tolerance &&
           std::abs(seen.height - painted.height) <= tolerance;
}

// The screen's size, as the X server gives it.
inline std::pair<double, double> screenSize() {
    std::smatch size;
    std::string info = testing::commandOutput("xdpyinfo | grep dimensions");
    if (!std::regex_search(info, size, std::regex("(\\d+)x(\\d+) pixels"))) return {1280, 800};
    return {std::stod(size[1]), std::stod(size[2])};
}

// The window's client area, or with the window manager's frame, as the X
// server gives it.
enum class Decoration { without, with };
inline Box xWindowBox(const std::string& title, Decoration decoration) {
    std::string info = testing::commandOutput("xwininfo -name '" + title + "' 2>/dev/null");
    auto field = [&](const char* name) {
        std::smatch found;
        return std::regex_search(info, found, std::regex(std::string(name) + ":\\s+(-?\\d+)")) ? std::stod(found[1]) : -1.0;
    };
    Box client{field("Absolute upper-left X"), field("Absolute upper-left Y"), field("Width"), field("Height")};
    if (decoration == Decoration::without) return client;
    // "_NET_FRAME_EXTENTS(CARDINAL) = 1, 1, 20, 5": left, right, top, bottom.
    std::string extents = testing::commandOutput("xprop -name '" + title + "' _NET_FRAME_EXTENTS 2>/dev/null");
    std::smatch sides;
    if (!std::regex_search(extents, sides, std::regex("= (\\d+), (\\d+), (\\d+), (\\d+)"))) return client;
    double left = std::stod(sides[1]), right = std::stod(sides[2]), top = std::stod(sides[3]), bottom = std::stod(sides[4]);
    return {client.x - left, client.y - top, client.width + left + right, client.height + top + bottom};
}

inline std::optional<JSONValue> elementWith(const JSONValue& elements, const std::string& role, const std::string& label) {
    if (!elements.is_array()) return std::nullopt;
    for (const auto& element : elements) {
        if (element["role"] == role && element.value("label", "") == label) return element;
        if (auto found = elementWith(element["children"], role, label)) return found;
    }
    return std::nullopt;
}

}  // namespace velmo::testing::painted
