#pragma once

// The checks every coordinate operation makes of the hot zone the client
// confirmed; NaN and infinities fail both.

#include <cmath>

namespace velmo::hot_zone {

inline bool isPositiveExtent(double value) { return std::isfinite(value) && value > 0; }

// Edges included: 0 and the extent itself are inside.
inline bool isInside(double coordinate, double extent) { return std::isfinite(coordinate) && coordinate >= 0 && coordinate <= extent; }

}  // namespace velmo::hot_zone
