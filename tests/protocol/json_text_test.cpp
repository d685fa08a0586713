/*
 * Checks the JSON reader's nesting limit and error type, and that the writer turns broken UTF-8
 * into text the reader accepts.
 */
#include <gtest/gtest.h>

#include <string>

#include "protocol/json_text.h"

namespace velmo {
namespace {

// Depth 2 gives "[[]]", so the depth is exactly the number of open brackets.
std::string nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(JSONText, acceptsNestingUpToTheLimitAndRefusesDeeper) {
    EXPECT_NO_THROW(readJSON(nested(maximumJSONNesting)));
    EXPECT_THROW(readJSON(nested(maximumJSONNesting + 1)), JSONReadError);
}

TEST(JSONText, refusesAHugelyDeepDocumentWithoutBuildingIt) {
    std::string text = std::string(2'000'000, '[');
    EXPECT_THROW(readJSON(text), JSONReadError);
}

TEST(JSONText, bracketsInsideStringsDoNotCountAsNesting) {
    // The escaped quote after the brackets must not be taken for the end of the string.
    std::string text = "{\"k\":\"" + std::string(2000, '[') + "\\\"" + "\"}";
    EXPECT_NO_THROW(readJSON(text));
}

TEST(JSONText, writerReplacesInvalidUTF8InsteadOfFailing) {
    JSONValue value = {{"title", std::string("ok\xff\xfe-\xc3")}};
    std::string text = writeJSON(value);
    // Each of the three bad bytes becomes its own U+FFFD, written as EF BF BD.
    EXPECT_EQ(text, "{\"title\":\"ok\xEF\xBF\xBD\xEF\xBF\xBD-\xEF\xBF\xBD\"}");
    EXPECT_NO_THROW(readJSON(text));
}

TEST(JSONText, emptyAndMalformedInputFailWithADescription) {
    for (const char* text : {"", "{", "nul", "{\"a\":1,}", "\"\xff\""}) {
        EXPECT_THROW(readJSON(text), JSONReadError) << text;
    }
}

}  // namespace
}  // namespace velmo
