#include "platform/linux/x11/input/keysyms.h"

#include <gtest/gtest.h>

namespace velmo::linux_desktop {
namespace {

TEST(VirtualKeyTable, mapsTheLettersAndTheNamedKeysAndNothingElse) {
    const std::vector<std::pair<std::uint16_t, Keysym>> table{
        {0, 0x61},     {11, 0x62},    {8, 0x63},     {2, 0x64},     {14, 0x65},    {3, 0x66},     {5, 0x67},     {4, 0x68},     {34, 0x69},
        {38, 0x6a},    {40, 0x6b},    {37, 0x6c},    {46, 0x6d},    {45, 0x6e},    {31, 0x6f},    {35, 0x70},    {12, 0x71},    {15, 0x72},
        {1, 0x73},     {17, 0x74},    {32, 0x75},    {9, 0x76},     {13, 0x77},    {7, 0x78},     {16, 0x79},    {6, 0x7a},     {36, 0xff0d},
        {48, 0xff09},  {51, 0xff08},  {53, 0xff1b},  {115, 0xff50}, {116, 0xff55}, {117, 0xffff}, {119, 0xff57}, {120, 0xffbf}, {121, 0xff56},
        {123, 0xff51}, {124, 0xff53}, {125, 0xff54}, {126, 0xff52},
    };
    for (const auto& [virtualKey, keysym] : table) EXPECT_EQ(keysymForVirtualKey(virtualKey), keysym) << virtualKey;
    for (std::uint16_t other : {10, 18, 44, 49, 52, 54, 56, 59, 118, 122, 127, 0xffff}) EXPECT_EQ(keysymForVirtualKey(other), std::nullopt) << other;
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
