/*
 * Reads a zone from text, intersects it with an area and writes rectangles as JSON.
 */
#include "mcp/hot_zone.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <vector>

namespace velmo::mcp {

std::optional<BoundaryRect> parseZone(std::string_view text) {
    std::vector<double> numbers;
    std::size_t start = 0;
    // The bound includes text.size() so that a trailing comma yields one more, empty part:
    // "1,2,3,4," is rejected there instead of passing as four numbers. Empty text fails the same
    // way.
    while (start <= text.size()) {
        std::size_t comma = std::min(text.find(',', start), text.size());
        double number = 0;
        std::string part(text.substr(start, comma - start));
        auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), number);
        // from_chars reads "nan" and "inf", which would leave an axis unbounded.
        if (part.empty() || error != std::errc() || end != part.data() + part.size() || !std::isfinite(number)) return std::nullopt;
        numbers.push_back(number);
        start = comma + 1;
    }
    if (numbers.size() != 4 || numbers[2] <= 0 || numbers[3] <= 0) return std::nullopt;
    return BoundaryRect{numbers[0], numbers[1], numbers[2], numbers[3]};
}

// Works on edges, not sizes: an area from x 0 with width 100 and a zone from x 50 with width 100
// give left 50, right 100, width 50. Rectangles that merely share an edge count as not meeting.
BoundaryRect narrowed(const BoundaryRect& area, const std::optional<BoundaryRect>& zone) {
    if (!zone) return area;
    double left = std::max(area.x, zone->x);
    double top = std::max(area.y, zone->y);
    double right = std::min(area.x + area.width, zone->x + zone->width);
    double bottom = std::min(area.y + area.height, zone->y + zone->height);
    if (right <= left || bottom <= top) return BoundaryRect{left, top, 0, 0};
    return BoundaryRect{left, top, right - left, bottom - top};
}

JSONValue boundaryJSON(const BoundaryRect& boundary) {
    return {{"x", jsonNumber(boundary.x)}, {"y", jsonNumber(boundary.y)}, {"width", jsonNumber(boundary.width)}, {"height", jsonNumber(boundary.height)}};
}

}  // namespace velmo::mcp
