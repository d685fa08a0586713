/*
 * Parses and writes JSON text through the JSON library. readJSON refuses empty text and excessive
 * nesting before it parses, and reports those and the library's own errors as JSONReadError.
 */
#include "protocol/json_text.h"

namespace velmo {

namespace {

// Counts bracket depth outside strings without building anything, so that a
// deeply nested document is refused before the library allocates a tree.
int nestingDepth(std::string_view text) {
    int depth = 0;
    int deepest = 0;
    bool inString = false;
    bool escaped = false;
    for (char character : text) {
        if (inString) {
            // In "a\"[" the escaped quote does not end the string, so the bracket after it is not
            // counted.
            if (escaped) {
                escaped = false;
            } else if (character == '\\') {
                escaped = true;
            } else if (character == '"') {
                inString = false;
            }
            continue;
        }
        switch (character) {
        case '"':
            inString = true;
            break;
        case '[':
        case '{':
            // For [{"a":[]}] the deepest level is 3; closing brackets lower depth but not deepest.
            if (++depth > deepest) deepest = depth;
            if (deepest > maximumJSONNesting) return deepest;
            break;
        case ']':
        case '}':
            // Bracket pairs are not matched here; the parser rejects a wrong or stray one.
            --depth;
            break;
        default:
            break;
        }
    }
    return deepest;
}

}  // namespace

JSONValue readJSON(std::string_view text) {
    if (text.empty()) {
        throw JSONReadError("The data is empty; it is not valid JSON.");
    }
    if (nestingDepth(text) > maximumJSONNesting) {
        throw JSONReadError("JSON nesting is deeper than " + std::to_string(maximumJSONNesting) + " levels.");
    }
    try {
        return JSONValue::parse(text.begin(), text.end());
    } catch (const JSONValue::exception& error) {
        throw JSONReadError(error.what());
    }
}

std::string writeJSON(const JSONValue& value) {
    // Compact output with UTF-8 left unescaped; invalid UTF-8 becomes the replacement character
    // instead of throwing.
    return value.dump(-1, ' ', false, JSONValue::error_handler_t::replace);
}

}  // namespace velmo
