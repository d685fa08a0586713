/*
 * Decides whether a code point is white space and trims UTF-8 text by that test. Trimming decodes
 * forward once, noting where the first kept character starts and the last one ends, and copies
 * nothing, so the view lives only as long as the caller's text.
 */
#include "ocr/unicode_white_space.h"

#include <utf8proc.h>

#include <algorithm>
#include <array>

namespace velmo {

namespace {

// Both ends belong to the range; a single code point has them equal.
struct CodePointRange {
    std::int32_t first;
    std::int32_t last;
};

constexpr std::array whiteSpaceRanges{
    CodePointRange{0x0009, 0x000D}, CodePointRange{0x0020, 0x0020}, CodePointRange{0x0085, 0x0085},
    CodePointRange{0x00A0, 0x00A0}, CodePointRange{0x1680, 0x1680}, CodePointRange{0x2000, 0x200A},
    CodePointRange{0x2028, 0x2029}, CodePointRange{0x202F, 0x202F}, CodePointRange{0x205F, 0x205F},
    CodePointRange{0x3000, 0x3000},
};

}  // namespace

bool isUnicodeWhiteSpace(std::int32_t codePoint) {
    return std::any_of(whiteSpaceRanges.begin(), whiteSpaceRanges.end(),
                       [codePoint](const CodePointRange& range) { return codePoint >= range.first && codePoint <= range.last; });
}

std::string_view trimUnicodeWhiteSpace(std::string_view text) {
    // These starting values are crossed on purpose: if no character is kept, begin stays at or
    // past end and the result is empty.
    std::size_t keptBegin = text.size();
    std::size_t keptEnd = 0;
    std::size_t offset = 0;
    while (offset < text.size()) {
        utf8proc_int32_t codePoint = 0;
        // The remaining length stops the decoder at the view's end, which need not have a
        // terminating zero.
        auto remaining = static_cast<utf8proc_ssize_t>(text.size() - offset);
        utf8proc_ssize_t length = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data() + offset), remaining, &codePoint);
        // Stepping one byte also keeps the loop moving when decoding fails.
        if (length <= 0) length = 1;  // an invalid byte is not white space
        auto end = offset + static_cast<std::size_t>(length);
        if (!isUnicodeWhiteSpace(codePoint)) {
            keptBegin = std::min(keptBegin, offset);
            // Overwritten by each kept character, so the last wins: " a b " ends with begin 1 and
            // end 4, giving "a b" with its inner space.
            keptEnd = end;
        }
        offset = end;
    }
    if (keptBegin >= keptEnd) return {};
    return text.substr(keptBegin, keptEnd - keptBegin);
}

}  // namespace velmo
