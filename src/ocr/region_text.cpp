/*
 * Turns one recognised line into tidy text of bounded length, or nullopt when nothing but
 * whitespace was recognised. The text is decoded into code points, its whitespace is collapsed,
 * and only then is it measured in grapheme clusters and cut, so discarded whitespace does not use
 * up the limit.
 */
#include "ocr/region_text.h"

#include <utf8proc.h>

#include <vector>

#include "ocr/unicode_white_space.h"

namespace velmo {

namespace {

// The bytes are a view into the recognised text or a literal, so that text must outlive the
// vector.
struct CodePoint {
    utf8proc_int32_t value;
    std::string_view bytes;
};

// Invalid UTF-8 is kept byte by byte, as characters that are not whitespace.
std::vector<CodePoint> decodeCodePoints(std::string_view text) {
    std::vector<CodePoint> codePoints;
    std::size_t offset = 0;
    while (offset < text.size()) {
        utf8proc_int32_t value = 0;
        auto remaining = static_cast<utf8proc_ssize_t>(text.size() - offset);
        utf8proc_ssize_t length = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data() + offset), remaining, &value);
        if (length <= 0) {
            // The replacement character serves only for classification and break tests; the
            // original byte is what reaches the output.
            value = 0xFFFD;
            length = 1;
        }
        codePoints.push_back({value, text.substr(offset, static_cast<std::size_t>(length))});
        offset += static_cast<std::size_t>(length);
    }
    return codePoints;
}

// Trims both ends and turns each inner run of whitespace into one space.
std::vector<CodePoint> collapseWhiteSpace(const std::vector<CodePoint>& codePoints) {
    static constexpr std::string_view space = " ";
    std::vector<CodePoint> collapsed;
    bool pendingSpace = false;
    for (const CodePoint& codePoint : codePoints) {
        if (isUnicodeWhiteSpace(codePoint.value)) {
            // A space is only noted here and written once another character follows. Leading
            // whitespace finds the result empty and trailing whitespace is never followed, so "  a
            // \t b " becomes "a b".
            pendingSpace = !collapsed.empty();
            continue;
        }
        if (pendingSpace) collapsed.push_back({0x20, space});
        pendingSpace = false;
        collapsed.push_back(codePoint);
    }
    return collapsed;
}

std::string joined(const std::vector<CodePoint>& codePoints, std::size_t count) {
    std::string text;
    for (std::size_t index = 0; index < count; ++index) text += codePoints[index].bytes;
    return text;
}

// How many code points make up the first `graphemeLimit` grapheme clusters,
// or nullopt when the text has no more clusters than that.
std::optional<std::size_t> codePointsWithinGraphemes(const std::vector<CodePoint>& codePoints, std::int64_t graphemeLimit) {
    if (codePoints.empty()) return std::nullopt;
    utf8proc_int32_t breakState = 0;
    // The first code point always opens a cluster, so counting starts at one and the loop at the
    // second.
    std::int64_t graphemes = 1;
    for (std::size_t index = 1; index < codePoints.size(); ++index) {
        if (utf8proc_grapheme_break_stateful(codePoints[index - 1].value, codePoints[index].value, &breakState)) {
            // A break here starts one cluster too many. With a limit of 3, "abcd" returns 3 at the
            // "d", while "abc" runs to the end and stays uncut.
            if (graphemes == graphemeLimit) return index;
            ++graphemes;
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> regionText(std::string_view recognized, std::int64_t maximumCharacters) {
    std::vector<CodePoint> codePoints = collapseWhiteSpace(decodeCodePoints(recognized));
    if (codePoints.empty()) return std::nullopt;
    std::optional<std::size_t> cut = codePointsWithinGraphemes(codePoints, maximumCharacters);
    if (!cut) return joined(codePoints, codePoints.size());
    // The dots come on top of the limit: "abcd" limited to 3 gives "abc...".
    return joined(codePoints, *cut) + "...";
}

}  // namespace velmo
