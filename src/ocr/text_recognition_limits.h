#pragma once

#include <cstddef>
#include <cstdint>

namespace velmo::text_recognition_limit {

// Decoded image file bytes; more is refused before decoding.
inline constexpr std::size_t imageBytes = 4'000'000;

// Pixels an image's header may declare. Decoding is refused above it: a few
// kilobytes of PNG can declare gigabytes of pixels, and the decoder would
// spend them while holding the lock every recognition shares. The same
// number bounds the upscaled image handed to the engine.
inline constexpr std::int64_t imagePixels = 40'000'000;

inline constexpr std::int64_t defaultRegions = 32;
inline constexpr std::int64_t minimumRegions = 1;
inline constexpr std::int64_t maximumRegions = 64;

// Only the first entries of the language list reach the engine.
inline constexpr std::size_t languages = 8;

// User-perceived characters of a region's text before "..." is appended.
inline constexpr std::int64_t textLength = 160;

// Lines whose y differ by at most this (normalised height) share a row.
inline constexpr double sameRowTolerance = 0.01;

}  // namespace velmo::text_recognition_limit
