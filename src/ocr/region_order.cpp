#include "ocr/region_order.h"

#include <cmath>
#include <utility>

#include "ocr/text_recognition_limits.h"

namespace velmo {

bool readsBefore(const TextRecognitionBoundingBox& first, const TextRecognitionBoundingBox& second) {
    if (std::abs(first.y - second.y) > text_recognition_limit::sameRowTolerance) return first.y > second.y;
    return first.x < second.x;
}

// NOTE: the tolerance makes "same row" intransitive (0.000, 0.008 and 0.016
// pairwise), so the rule is no strict weak ordering and std::stable_sort may
// not be given it. An insertion sort is stable and well defined for any
// rule, and a page holds few enough lines for its quadratic cost.
void sortInReadingOrder(std::vector<TextRecognitionRegion>& regions) {
    for (std::size_t next = 1; next < regions.size(); ++next) {
        std::size_t position = next;
        while (position > 0 && readsBefore(regions[next].boundingBox, regions[position - 1].boundingBox)) --position;
        if (position == next) continue;
        TextRecognitionRegion moving = std::move(regions[next]);
        for (std::size_t index = next; index > position; --index) regions[index] = std::move(regions[index - 1]);
        regions[position] = std::move(moving);
    }
}

}  // namespace velmo
