/*
 * Counts, cuts, composes, lower-cases and trims UTF-8 text without ever failing on malformed
 * input. Most functions walk the text through one decoder, which reports a bad byte as code point
 * -1 with length 1, so each loop still advances and the byte is kept. Counting and cutting apply
 * the same grapheme break rules, and must keep doing so for a prefix of n characters to count as
 * n.
 */
#include "observation/text_units.h"

#include <utf8proc.h>

#include <cstdlib>
#include <memory>

namespace velmo {

namespace {

struct Scalar {
    utf8proc_int32_t codePoint;  // -1 for a byte that is not valid UTF-8
    std::size_t length;
};

// The offset must lie inside the text. A failed decode consumes exactly one byte, so decoding can
// pick up again at the next valid sequence.
Scalar scalarAt(std::string_view text, std::size_t offset) {
    utf8proc_int32_t codePoint = -1;
    auto consumed = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data() + offset),
                                     static_cast<utf8proc_ssize_t>(text.size() - offset), &codePoint);
    if (consumed <= 0) return {-1, 1};
    return {codePoint, static_cast<std::size_t>(consumed)};
}

// Byte offset just past the first `count` characters (or the end).
std::size_t offsetAfterCharacters(std::string_view text, std::size_t count) {
    std::size_t offset = 0;
    std::size_t characters = 0;
    utf8proc_int32_t state = 0;
    utf8proc_int32_t previous = -1;
    while (offset < text.size()) {
        Scalar scalar = scalarAt(text, offset);
        // The break state carries context across scalars, which sequences such as flag pairs and
        // joined emoji need. A previous value of -1 marks the start of the text or a preceding bad
        // byte, and both force a new character.
        bool startsCharacter = previous < 0 || scalar.codePoint < 0 || utf8proc_grapheme_break_stateful(previous, scalar.codePoint, &state);
        if (startsCharacter) {
            // Stops at the start of the character after the last one wanted. With count 1, "e" +
            // U+0301 + "x" passes over the accent, which causes no break, and returns 3 at the
            // "x".
            if (characters == count) return offset;
            ++characters;
            if (scalar.codePoint < 0) state = 0;
        }
        previous = scalar.codePoint;
        offset += scalar.length;
    }
    return offset;
}

}  // namespace

std::size_t characterCount(std::string_view text) {
    std::size_t offset = 0;
    std::size_t characters = 0;
    utf8proc_int32_t state = 0;
    utf8proc_int32_t previous = -1;
    while (offset < text.size()) {
        Scalar scalar = scalarAt(text, offset);
        // The same break test as in offsetAfterCharacters; change both together.
        if (previous < 0 || scalar.codePoint < 0 || utf8proc_grapheme_break_stateful(previous, scalar.codePoint, &state)) ++characters;
        if (scalar.codePoint < 0) state = 0;
        previous = scalar.codePoint;
        offset += scalar.length;
    }
    return characters;
}

std::string characterPrefix(std::string_view text, std::size_t count) {
    return std::string(text.substr(0, offsetAfterCharacters(text, count)));
}

std::string canonicallyComposed(std::string_view text) {
    utf8proc_uint8_t* composed = nullptr;
    auto length = utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(text.data()), static_cast<utf8proc_ssize_t>(text.size()), &composed,
                               static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE));
    // Invalid UTF-8 cannot be normalised; it is compared byte for byte.
    if (length < 0) return std::string(text);
    // utf8proc allocates the result with malloc, so it must be released with free, also when
    // building the string throws.
    std::unique_ptr<utf8proc_uint8_t, decltype(&std::free)> owner(composed, &std::free);
    return std::string(reinterpret_cast<const char*>(composed), static_cast<std::size_t>(length));
}

// Maps one code point to one code point, independent of locale. The byte length may still change:
// U+023A takes two bytes, its lower case U+2C65 three, so the reserved size is only an estimate.
std::string lowercased(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    std::size_t offset = 0;
    while (offset < text.size()) {
        Scalar scalar = scalarAt(text, offset);
        if (scalar.codePoint < 0) {
            result.push_back(text[offset]);
        } else {
            utf8proc_uint8_t encoded[4];
            auto written = utf8proc_encode_char(utf8proc_tolower(scalar.codePoint), encoded);
            result.append(reinterpret_cast<const char*>(encoded), static_cast<std::size_t>(written));
        }
        offset += scalar.length;
    }
    return result;
}

namespace {
bool isWhitespaceScalar(utf8proc_int32_t codePoint) {
    if (codePoint < 0) return false;
    // These control characters belong to no separator category and have to be listed by hand. The
    // categories below add the others, such as the no-break space.
    if (codePoint == '\t' || codePoint == '\n' || codePoint == '\v' || codePoint == '\f' || codePoint == '\r' || codePoint == 0x85) return true;
    auto category = utf8proc_category(codePoint);
    return category == UTF8PROC_CATEGORY_ZS || category == UTF8PROC_CATEGORY_ZL || category == UTF8PROC_CATEGORY_ZP;
}
}  // namespace

std::string trimmedWhitespace(std::string_view text) {
    // The text's size stands for "nothing found yet", since no scalar can start there. For "  a b
    // " first becomes 2 and end 5, which gives "a b"; inner whitespace stays.
    std::size_t first = text.size();
    std::size_t end = 0;
    std::size_t offset = 0;
    while (offset < text.size()) {
        Scalar scalar = scalarAt(text, offset);
        if (!isWhitespaceScalar(scalar.codePoint)) {
            if (first == text.size()) first = offset;
            end = offset + scalar.length;
        }
        offset += scalar.length;
    }
    if (first == text.size()) return {};
    return std::string(text.substr(first, end - first));
}

bool isBlank(std::string_view text) { return trimmedWhitespace(text).empty(); }

}  // namespace velmo
