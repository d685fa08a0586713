/*
 * Checks how records are read from and written to JSON through a table of named fields. A small
 * record nested in a larger one covers required, optional, nested and list fields. Decoding goes
 * from text through readJSON to decodeRecord, encoding through encodeRecord to writeJSON, and
 * failures surface as RecordDecodeError or RecordEncodeError.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "protocol/json_text.h"
#include "protocol/record_codec.h"

namespace velmo {

struct Inner {
    double width = 0;
};

// Only count is required. The optional fields may be missing or null, and stay empty then.
struct Sample {
    std::int32_t count = 0;
    std::optional<std::int64_t> total;
    std::optional<std::string> label;
    std::optional<bool> flag;
    std::optional<Inner> inner;
    std::optional<std::vector<std::string>> names;
};

// Ties each JSON key to a member. The specialization stands in velmo itself, outside the unnamed
// namespace, because it must be declared in a namespace that encloses the template.
template <>
struct RecordFields<Inner> {
    static constexpr auto fields = std::tuple{field("width", &Inner::width)};
};

template <>
struct RecordFields<Sample> {
    static constexpr auto fields = std::tuple{
        field("count", &Sample::count), field("total", &Sample::total), field("label", &Sample::label),
        field("flag", &Sample::flag),   field("inner", &Sample::inner), field("names", &Sample::names),
    };
};

namespace {

Sample decodeSample(const std::string& text) { return decodeRecord<Sample>(readJSON(text)); }

// The number is given as JSON text so that spellings such as 2.0 and 2e0 reach the parser
// unchanged; value counts only when accepted is true.
struct IntegerCase {
    const char* json;
    bool accepted;
    std::int32_t value;
};

class ThirtyTwoBitField : public ::testing::TestWithParam<IntegerCase> {};

TEST_P(ThirtyTwoBitField, acceptsOnlyIntegralNumbersInRange) {
    const auto& testCase = GetParam();
    std::string text = std::string(R"({"count":)") + testCase.json + "}";
    if (testCase.accepted) {
        EXPECT_EQ(decodeSample(text).count, testCase.value) << text;
    } else {
        EXPECT_THROW(decodeSample(text), RecordDecodeError) << text;
    }
}

// The value decides, not the spelling: 2.0 and 2e0 both read as 2. Both ends of the 32-bit range
// pass and one step beyond fails, as does 1e10, which is integral but too large.
INSTANTIATE_TEST_SUITE_P(Cases, ThirtyTwoBitField,
                         ::testing::Values(IntegerCase{"2", true, 2}, IntegerCase{"2.0", true, 2}, IntegerCase{"-0.0", true, 0},
                                           IntegerCase{"2e0", true, 2}, IntegerCase{"2147483647", true, 2147483647},
                                           IntegerCase{"-2147483648", true, std::numeric_limits<std::int32_t>::min()},
                                           IntegerCase{"2147483648", false, 0}, IntegerCase{"-2147483649", false, 0}, IntegerCase{"2.5", false, 0},
                                           IntegerCase{"1e10", false, 0}, IntegerCase{"true", false, 0}, IntegerCase{"\"2\"", false, 0},
                                           IntegerCase{"[2]", false, 0}, IntegerCase{"null", false, 0}));

TEST(RecordCodec, sixtyFourBitFieldsReadThroughADouble) {
    // 2^53 + 1 has no exact double and rounds to 2^53, so the last digit changes from 3 to 2.
    EXPECT_EQ(decodeSample(R"({"count":1,"total":9007199254740993})").total, 9007199254740992LL);
    // -2^63 is exactly the lowest 64-bit value and passes, while +2^63 is one above the highest
    // and must be refused before it is converted.
    EXPECT_EQ(decodeSample(R"({"count":1,"total":-9.2233720368547758e18})").total, std::numeric_limits<std::int64_t>::min());
    EXPECT_THROW(decodeSample(R"({"count":1,"total":9.2233720368547758e18})"), RecordDecodeError);
    EXPECT_THROW(decodeSample(R"({"count":1,"total":18446744073709551615})"), RecordDecodeError);
}

TEST(RecordCodec, nullAndMissingMeanAbsentForOptionalsAndFailForRequired) {
    Sample sample = decodeSample(R"({"count":1,"label":null,"unknown":{"deep":[1,2]}})");
    EXPECT_FALSE(sample.label);
    EXPECT_FALSE(sample.total);
    EXPECT_THROW(decodeSample(R"({"count":null})"), RecordDecodeError);
    EXPECT_THROW(decodeSample(R"({})"), RecordDecodeError);
    // An array is no record, even when it is empty.
    EXPECT_THROW(decodeSample(R"([])"), RecordDecodeError);
}

TEST(RecordCodec, errorNamesTheNestedFieldAndWhatWasWrong) {
    try {
        decodeSample(R"({"count":1,"inner":{"width":"wide"}})");
        // Without this, a decode that wrongly succeeds would pass the test without checking a
        // message.
        FAIL() << "decoded";
    } catch (const RecordDecodeError& error) {
        // The path joins nested names with a dot, so the inner field can be found from the message
        // alone.
        EXPECT_EQ(std::string(error.what()), "'inner.width': expected a number, found a string");
    }
    try {
        decodeSample(R"({"count":1,"names":["a",3]})");
        FAIL() << "decoded";
    } catch (const RecordDecodeError& error) {
        // List entries are counted from zero, so the second one is names[1]. A number is quoted by
        // its value, a string just by its type.
        EXPECT_EQ(std::string(error.what()), "'names[1]': expected a string, found 3");
    }
    try {
        decodeSample(R"({"label":"x"})");
        FAIL() << "decoded";
    } catch (const RecordDecodeError& error) {
        EXPECT_EQ(std::string(error.what()), "'count': required key is missing");
    }
}

TEST(RecordCodec, booleansAreNeverNumbers) {
    EXPECT_THROW(decodeSample(R"({"count":1,"flag":1})"), RecordDecodeError);
    EXPECT_EQ(decodeSample(R"({"count":1,"flag":false})").flag, false);
}

TEST(RecordCodec, encodingOmitsAbsentOptionalsAndWritesIntegralDoublesWithoutFraction) {
    Sample sample;
    sample.count = 3;
    sample.inner = Inner{100.0};
    // 100.0 is written as 100, and the four empty optionals leave no key, not even a null.
    EXPECT_EQ(writeJSON(encodeRecord(sample)), R"({"count":3,"inner":{"width":100}})");
    sample.inner = Inner{0.1};
    EXPECT_EQ(writeJSON(encodeRecord(sample)), R"({"count":3,"inner":{"width":0.1}})");
}

TEST(RecordCodec, doublesAreWrittenInTheShortestFormThatReadsBack) {
    // Compared for exact equality, since the text must give back the same double. The values
    // include thirds, very large and very small magnitudes, and integers beyond 2^53.
    for (double value : {0.1, 1.0 / 3.0, 1e300, -2.5e-308, 123456.789, 9007199254740993.0, 1e22}) {
        Inner inner{value};
        std::string text = writeJSON(encodeRecord(inner));
        EXPECT_EQ(decodeRecord<Inner>(readJSON(text)).width, value) << text;
    }
    EXPECT_EQ(writeJSON(encodeRecord(Inner{0.1})), R"({"width":0.1})");
}

// JSON has no notation for NaN or infinity, so encoding throws instead of writing something the
// reader would refuse or misread.
TEST(RecordCodec, nonFiniteDoublesFailTheEncoding) {
    EXPECT_THROW(encodeRecord(Inner{std::nan("")}), RecordEncodeError);
    EXPECT_THROW(encodeRecord(Inner{std::numeric_limits<double>::infinity()}), RecordEncodeError);
}

}  // namespace
}  // namespace velmo
