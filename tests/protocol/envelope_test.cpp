/*
 * Pins what the IPC envelope accepts and what it writes. Request texts go through decodeRequest,
 * which either yields a request or throws EnvelopeDecodeError. Responses are encoded and parsed
 * again before they are compared, so key order and spacing don't matter.
 */
#include <gtest/gtest.h>

#include "protocol/envelope.h"
#include "protocol/json_text.h"

namespace velmo {
namespace {

// One request text and whether it must decode. The name becomes part of the test's name, so it has
// to be unique and made of letters and digits.
struct EnvelopeCase {
    const char* name;
    const char* text;
    bool decodes;
};

class RequestEnvelope : public ::testing::TestWithParam<EnvelopeCase> {};

TEST_P(RequestEnvelope, decodesOnlyWellFormedRequests) {
    const auto& testCase = GetParam();
    if (testCase.decodes) {
        EXPECT_NO_THROW(decodeRequest(testCase.text)) << testCase.text;
    } else {
        // The type matters: text that is not even JSON, such as the empty string, has to end in
        // the same exception as a wrong field.
        EXPECT_THROW(decodeRequest(testCase.text), EnvelopeDecodeError) << testCase.text;
    }
}

// The rules behind the cases: kind and requestId must be strings, though an empty requestId will
// do. The schema version may be missing or any integral number, so 99 and 2.0 pass while 1.5 and
// "1" fail. A trace may be null or an object, and its callerPid must be integral. Unknown keys are
// ignored.
INSTANTIATE_TEST_SUITE_P(
    Cases, RequestEnvelope,
    ::testing::Values(EnvelopeCase{"minimal", R"({"kind":"diagnostics.ping","requestId":"r1"})", true},
                      EnvelopeCase{"emptyRequestId", R"({"kind":"k","requestId":""})", true},
                      EnvelopeCase{"otherSchemaVersion", R"({"schemaVersion":99,"kind":"k","requestId":"r"})", true},
                      EnvelopeCase{"integralDoubleSchemaVersion", R"({"schemaVersion":2.0,"kind":"k","requestId":"r"})", true},
                      EnvelopeCase{"extraKeys", R"({"kind":"k","requestId":"r","extra":{"a":[1]},"more":null})", true},
                      EnvelopeCase{"traceObject", R"({"kind":"k","requestId":"r","trace":{"callerPid":12,"velmoVersion":"1","x":1}})", true},
                      EnvelopeCase{"nullTrace", R"({"kind":"k","requestId":"r","trace":null})", true},
                      EnvelopeCase{"numericRequestId", R"({"kind":"k","requestId":7})", false},
                      EnvelopeCase{"missingKind", R"({"requestId":"r"})", false},
                      EnvelopeCase{"nullKind", R"({"kind":null,"requestId":"r"})", false},
                      EnvelopeCase{"stringSchemaVersion", R"({"schemaVersion":"1","kind":"k","requestId":"r"})", false},
                      EnvelopeCase{"fractionalSchemaVersion", R"({"schemaVersion":1.5,"kind":"k","requestId":"r"})", false},
                      EnvelopeCase{"traceNotObject", R"({"kind":"k","requestId":"r","trace":[]})", false},
                      EnvelopeCase{"fractionalCallerPid", R"({"kind":"k","requestId":"r","trace":{"callerPid":1.5}})", false},
                      EnvelopeCase{"array", R"([{"kind":"k","requestId":"r"}])", false},
                      EnvelopeCase{"empty", "", false},
                      EnvelopeCase{"loneSurrogate", R"({"kind":"\ud800","requestId":"r"})", false},
                      EnvelopeCase{"invalidUTF8", "{\"kind\":\"\xff\",\"requestId\":\"r\"}", false}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(RequestEnvelope, nullPayloadIsAbsentAndValuesKeepTheirJSONTypes) {
    EXPECT_FALSE(decodeRequest(R"({"kind":"k","requestId":"r","payload":null})").payload);
    // The payload is kept as parsed: true stays a boolean and doesn't turn into 1, and "1" stays a
    // string.
    IPCRequest request = decodeRequest(R"({"kind":"k","requestId":"r","payload":{"b":true,"n":1,"s":"1","a":[null]}})");
    ASSERT_TRUE(request.payload);
    EXPECT_TRUE((*request.payload)["b"].is_boolean());
    EXPECT_EQ(numberAsDouble((*request.payload)["n"]), 1.0);
    EXPECT_TRUE((*request.payload)["s"].is_string());
    EXPECT_TRUE((*request.payload)["a"][0].is_null());
}

// When decoding fails there is no kind or requestId to echo, so both are answered as "unknown".
// The given text is appended to a fixed prefix in the message.
TEST(ResponseEnvelope, decodeFailureAnswersUnknownKindAndRequestId) {
    JSONValue response = readJSON(decodeFailureResponse("broken"));
    EXPECT_EQ(response, readJSON(R"({"schemaVersion":1,"kind":"unknown","requestId":"unknown","ok":false,
        "error":{"code":"decode_failed","message":"Failed to decode IPCRequest: broken","recoverable":false}})"));
}

TEST(ResponseEnvelope, aSuccessCarriesNoErrorAndAnErrorNoResult) {
    IPCResponse success;
    success.kind = "k";
    success.requestId = "r";
    success.ok = true;
    // An empty object is still a result; what must be left out are the keys with nothing to say,
    // error and diagnostics.
    success.result = JSONValue::object();
    JSONValue encodedSuccess = readJSON(encodeResponse(success));
    EXPECT_FALSE(encodedSuccess.contains("error"));
    EXPECT_FALSE(encodedSuccess.contains("diagnostics"));

    // The last value in the braces is the recoverable flag. It has to be written even when false,
    // as the check below reads it back.
    JSONValue encodedError = readJSON(encodeResponse(errorResponse("k", "r", {"invalid_argument", "m", false})));
    EXPECT_FALSE(encodedError.contains("result"));
    EXPECT_FALSE(encodedError.contains("diagnostics"));
    EXPECT_EQ(encodedError["error"]["recoverable"], false);
}

}  // namespace
}  // namespace velmo
