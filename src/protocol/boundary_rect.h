#pragma once

#include "protocol/record_codec.h"

namespace velmo {

// A rectangle in global screen coordinates: frames of windows and elements,
// and the hot zone a client confirmed.
struct BoundaryRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    bool operator==(const BoundaryRect&) const = default;
};

template <>
struct RecordFields<BoundaryRect> {
    static constexpr auto fields = std::tuple{
        field("x", &BoundaryRect::x),
        field("y", &BoundaryRect::y),
        field("width", &BoundaryRect::width),
        field("height", &BoundaryRect::height),
    };
};

}  // namespace velmo
