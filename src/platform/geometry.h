#pragma once

#include <algorithm>
#include <optional>

namespace velmo {

// Global screen coordinates, top-left origin, in the units events are posted in.
struct Point {
    double x = 0;
    double y = 0;
    bool operator==(const Point&) const = default;
};

struct Size {
    double width = 0;
    double height = 0;
    bool operator==(const Size&) const = default;
};

struct Rect {
    Point origin;
    Size size;
    bool operator==(const Rect&) const = default;
};

// Whether the point lies inside the rectangle: its left and top edges are
// inside, its right and bottom ones are the next rectangle's.
constexpr bool contains(const Rect& rect, Point point) {
    return point.x >= rect.origin.x && point.y >= rect.origin.y && point.x < rect.origin.x + rect.size.width &&
           point.y < rect.origin.y + rect.size.height;
}

// What two rectangles share; none when they share no area.
constexpr std::optional<Rect> intersection(const Rect& first, const Rect& second) {
    double left = std::max(first.origin.x, second.origin.x);
    double top = std::max(first.origin.y, second.origin.y);
    double right = std::min(first.origin.x + first.size.width, second.origin.x + second.size.width);
    double bottom = std::min(first.origin.y + first.size.height, second.origin.y + second.size.height);
    if (right <= left || bottom <= top) return std::nullopt;
    return Rect{{left, top}, {right - left, bottom - top}};
}

}  // namespace velmo
