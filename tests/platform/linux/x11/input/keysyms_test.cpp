/*
 * Checks by fixed tables how virtual keys and Unicode scalars become X keysyms, which keysym an
 * empty keycode is given, and how UTF-8 splits into scalars. Beyond printable Latin-1 and a few
 * control keys, a scalar's keysym is 0x01000000 plus its code point.
 */
#include "platform/linux/x11/input/keysyms.h"

#include <gtest/gtest.h>

namespace velmo::linux_desktop {
namespace {

TEST(VirtualKeyTable, mapsTheFiveKeysTheServiceSendsAndNothingElse) {
    const std::vector<std::pair<std::uint16_t, Keysym>> table{{0, 0x61}, {9, 0x76}, {36, 0xff0d}, {45, 0x6e}, {53, 0xff1b}};
    for (const auto& [virtualKey, keysym] : table) EXPECT_EQ(keysymForVirtualKey(virtualKey), keysym) << virtualKey;
    // Mostly the direct neighbours of the mapped keys, to catch a table that is off by one.
    for (std::uint16_t other : {1, 8, 10, 35, 37, 44, 46, 52, 54, 0xffff}) EXPECT_EQ(keysymForVirtualKey(other), std::nullopt) << other;
}

TEST(ScalarKeysyms, latin1PrintablesAreTheirOwnAndEverythingElseIsUnicode) {
    // Newline and carriage return both give Return, 0xff0d. U+007F is no printable character, so
    // it takes the Unicode form.
    const std::vector<std::pair<char32_t, Keysym>> table{
        {U' ', 0x20},  {U'~', 0x7e},        {U'\u00a0', 0xa0},        {U'ÿ', 0xff},        {U'\n', 0xff0d},         {U'\r', 0xff0d},
        {U'\t', 0xff09}, {U'\b', 0xff08},   {U'\u007f', 0x0100007f},  {U'€', 0x010020ac},  {U'\U0001d11e', 0x0101d11e}, {U'\u0100', 0x01000100},
    };
    for (const auto& [scalar, keysym] : table) EXPECT_EQ(keysymForScalar(scalar), keysym) << static_cast<std::uint32_t>(scalar);
}

TEST(ScalarKeysyms, keycodesAreBoundToLatin1LettersByTheirUnicodeKeysymsAndToOthersAsTheyAre) {
    // Latin-1 keysyms move to their Unicode form, 0xfc to 0x010000fc; Unicode and function keysyms
    // stay as they are.
    const std::vector<std::pair<Keysym, Keysym>> table{
        {0xc0, 0x010000c0}, {0xfc, 0x010000fc}, {0x20, 0x01000020}, {0x010020ac, 0x010020ac}, {0xff0d, 0xff0d},
    };
    for (const auto& [keysym, bound] : table) EXPECT_EQ(bindableKeysym(keysym), bound) << keysym;
}

TEST(Utf8Scalars, decodesEveryLengthAndReplacesInvalidBytesOneByOne) {
    EXPECT_EQ(utf8Scalars("a\u00e9\u20ac\U0001f600"), (std::vector<char32_t>{U'a', U'é', U'€', U'\U0001f600'}));
    EXPECT_EQ(utf8Scalars("\xc3"), (std::vector<char32_t>{0xfffd}));
    EXPECT_EQ(utf8Scalars("\xc0\xaf"), (std::vector<char32_t>{0xfffd, 0xfffd}));  // overlong
    EXPECT_EQ(utf8Scalars("\xed\xa0\x80"), (std::vector<char32_t>{0xfffd, 0xfffd, 0xfffd}));  // surrogate
    // The sequence breaks off after two bytes: each is replaced, and the z that follows is kept.
    EXPECT_EQ(utf8Scalars("\xe2\x82z"), (std::vector<char32_t>{0xfffd, 0xfffd, U'z'}));
    EXPECT_TRUE(utf8Scalars("").empty());
}

}  // namespace
}  // namespace velmo::linux_desktop
