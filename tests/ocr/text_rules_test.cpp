/*
 * Checks the rules that turn raw recognition input and output into what a client sees: which
 * base64 is accepted, how a line's white space and length are normalised, and in which order
 * regions are listed. The functions are called directly, with no service process or image
 * involved. Base64 runs from a table of cases, while the ordering tests build regions that differ
 * only in text and position and compare the resulting sequence of texts.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ocr/region_order.h"
#include "ocr/region_text.h"
#include "ocr/strict_base64.h"
#include "ocr/unicode_white_space.h"

namespace velmo {
namespace {

struct Base64Case {
    std::string text;
    // No value means the text must be refused. An empty string is different: it is a successful
    // decode to zero bytes, as for the empty input.
    std::optional<std::string> decoded;
};

class StrictBase64 : public ::testing::TestWithParam<Base64Case> {};

TEST_P(StrictBase64, acceptsOnlyPaddedStandardBase64) {
    auto bytes = decodeStrictBase64(GetParam().text);
    // Whether there is a result is compared first, so a refused text is never dereferenced and a
    // wrongly accepted one stops here with its input printed.
    ASSERT_EQ(bytes.has_value(), GetParam().decoded.has_value()) << GetParam().text;
    if (bytes) {
        EXPECT_EQ(std::string(bytes->begin(), bytes->end()), *GetParam().decoded);
    }
}

// The accepted cases cover two, one and no padding characters. "+/8=" gives the bytes fb ff using
// both symbols of the standard alphabet, and "-_8=", the same value in the URL alphabet, is
// refused. White space is refused wherever it stands, as are short padding and data after padding.
INSTANTIATE_TEST_SUITE_P(Cases, StrictBase64,
                         ::testing::Values(Base64Case{"", ""}, Base64Case{"YQ==", "a"}, Base64Case{"YWI=", "ab"}, Base64Case{"YWJj", "abc"},
                                           Base64Case{"+/8=", "\xfb\xff"}, Base64Case{"YWJj\n", std::nullopt}, Base64Case{"YW Jj", std::nullopt},
                                           Base64Case{" YWJj", std::nullopt}, Base64Case{"YQ", std::nullopt}, Base64Case{"YQ=", std::nullopt},
                                           Base64Case{"Y===", std::nullopt}, Base64Case{"YQ==YQ==", std::nullopt}, Base64Case{"-_8=", std::nullopt},
                                           Base64Case{"YWJj\r\n", std::nullopt}));

// White space here goes beyond ASCII: no-break, em and ideographic spaces count too. A mixed run
// such as two em spaces and a plain one becomes a single plain space.
TEST(RegionText, trimsEndsAndCollapsesInnerWhitespaceToOneSpace) {
    EXPECT_EQ(regionText("  Save\tAs \n", 160), "Save As");
    EXPECT_EQ(regionText("\u00a0Open\u2003\u2003 File\u3000", 160), "Open File");
}

TEST(RegionText, blankLinesHaveNoText) {
    EXPECT_EQ(regionText("", 160), std::nullopt);
    EXPECT_EQ(regionText(" \t\r\n\u2028 ", 160), std::nullopt);
}

// The three dots come on top of the limit: 200 characters become 160 plus "...", 163 in all. A
// line of exactly 160 stays untouched.
TEST(RegionText, cutsAfterTheLimitAndAppendsEllipsis) {
    std::string line(200, 'x');
    EXPECT_EQ(regionText(line, 160), std::string(160, 'x') + "...");
    EXPECT_EQ(regionText(std::string(160, 'x'), 160), std::string(160, 'x'));
}

// Each pair is two perceived characters but seven code points and 21 bytes in UTF-8. The 100 pairs
// make 200 characters, so a limit of 160 keeps 80 whole pairs; counting bytes or code points would
// cut much earlier, possibly inside an emoji.
TEST(RegionText, countsUserPerceivedCharactersNotBytesOrCodePoints) {
    std::string decomposedE = "e\u0301";     // e + combining acute: one character
    std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";  // one emoji character
    std::string line;
    for (int index = 0; index < 100; ++index) line += decomposedE + family;
    std::string expected;
    for (int index = 0; index < 80; ++index) expected += decomposedE + family;
    EXPECT_EQ(regionText(line, 160), expected + "...");
}

// The byte ff is never valid in UTF-8, yet it must survive while the em spaces around it are
// removed.
TEST(UnicodeWhiteSpace, trimmingKeepsInnerSpacesAndInvalidBytes) {
    EXPECT_EQ(trimUnicodeWhiteSpace(" \t/tmp/a b.png\n"), "/tmp/a b.png");
    EXPECT_EQ(trimUnicodeWhiteSpace("\u2003\xff\u2003"), "\xff");
    EXPECT_EQ(trimUnicodeWhiteSpace(" \u00a0 "), "");
}

TextRecognitionRegion regionAt(std::string text, double x, double y) { return {std::move(text), 1, {x, y, 0.1, 0.02}}; }

std::vector<std::string> textsOf(const std::vector<TextRecognitionRegion>& regions) {
    std::vector<std::string> texts;
    for (const auto& region : regions) texts.push_back(region.text);
    return texts;
}

TEST(ReadingOrder, linesWithinTheRowToleranceReadLeftToRight) {
    std::vector<TextRecognitionRegion> regions{regionAt("right", 0.6, 0.500), regionAt("left", 0.1, 0.505)};
    sortInReadingOrder(regions);
    EXPECT_EQ(textsOf(regions), (std::vector<std::string>{"left", "right"}));
}

// A larger y is higher up. The gap of 0.02 between 0.52 and 0.50 exceeds the row tolerance, so
// height decides even though "upper right" lies further right.
TEST(ReadingOrder, higherLinesComeFirstBeyondTheTolerance) {
    std::vector<TextRecognitionRegion> regions{regionAt("lower left", 0.1, 0.50), regionAt("upper right", 0.6, 0.52), regionAt("bottom", 0.0, 0.1)};
    sortInReadingOrder(regions);
    EXPECT_EQ(textsOf(regions), (std::vector<std::string>{"upper right", "lower left", "bottom"}));
}

// With identical positions nothing but the input order can separate the regions, so the sort has
// to be stable.
TEST(ReadingOrder, equalKeysKeepTheEngineOrder) {
    std::vector<TextRecognitionRegion> regions{regionAt("first", 0.2, 0.5), regionAt("second", 0.2, 0.5), regionAt("third", 0.2, 0.5)};
    sortInReadingOrder(regions);
    EXPECT_EQ(textsOf(regions), (std::vector<std::string>{"first", "second", "third"}));
}

// Steps of 0.006 form a chain in which neighbours can share a row while the ends, 1.194 apart,
// cannot. "Same row" is then not transitive, and a comparator built on it would break the ordering
// std::sort requires, which is undefined behaviour. The test asks only that no region is lost or
// doubled, so both lists are sorted as strings before comparing.
TEST(ReadingOrder, intransitiveRowsStillGiveEveryRegionOnce) {
    std::vector<TextRecognitionRegion> regions;
    for (int index = 0; index < 200; ++index) regions.push_back(regionAt(std::to_string(index), (index * 37 % 100) / 100.0, index * 0.006));
    sortInReadingOrder(regions);
    auto texts = textsOf(regions);
    std::sort(texts.begin(), texts.end());
    std::vector<std::string> expected;
    for (int index = 0; index < 200; ++index) expected.push_back(std::to_string(index));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(texts, expected);
}

}  // namespace
}  // namespace velmo
