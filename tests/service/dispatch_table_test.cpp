#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <new>
#include <set>

#include "fake/fake_desktop.h"
#include "ocr/ocr_test_images.h"
#include "service/diagnostics_executor.h"
#include "service/dispatch_table.h"
#include "protocol/json_text.h"
#include "protocol/operation_kinds.h"
#include "protocol/operations/operation_table.h"

namespace velmo {
namespace {

class DispatchTableTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The fake desktop goes in before the start is marked, so that the start time and later
        // readings come from the same fake clock. Advancing that clock by 2.5 then gives an uptime
        // of exactly 2.5, which a real clock could not.
        desktop = fake::FakeDesktop::install();
        DiagnosticsExecutor::markStarted();
    }

    static JSONValue answer(const std::string& request) { return readJSON(handleFramePayload(request)); }

    // Pastes the payload in as raw JSON, so the caller supplies any quotes it needs. An empty
    // string leaves the key out altogether, while "null" produces "payload":null; the
    // missing-payload test relies on that difference.
    static std::string requestText(std::string_view kindName, const std::string& payload = "") {
        std::string text = R"({"kind":")" + std::string(kindName) + R"(","requestId":"req-1")";
        if (!payload.empty()) text += R"(,"payload":)" + payload;
        return text + "}";
    }

    fake::FakeDesktop desktop;
};

// A complete click payload. The click kind decodes its fields before anything else is answered, so
// a payload such as {"any":1} would give decode_failed where the test of unbuilt operations
// expects unimplemented.
const char* validClickPayload =
    R"({"boundary":{"x":0,"y":0,"width":100,"height":50},"x":5,"y":5,"eventPointX":105,"eventPointY":205,"button":"left","clickCount":1})";

TEST_F(DispatchTableTest, pingAnswersWithDiagnosticsFromOneReading) {
    desktop.clock->advance(2.5);
    desktop.events->setScreenCaptureAllowed(false);
    // The request's schemaVersion of 99 is neither rejected nor echoed: the answer carries 1.
    JSONValue response = answer(R"({"kind":"diagnostics.ping","requestId":"p","schemaVersion":99})");
    // The whole envelope is compared, so an extra or absent key fails too. The readings appear in
    // both result and diagnostics and must agree; capabilities belongs to result alone.
    EXPECT_EQ(response, readJSON(R"({"schemaVersion":1,"kind":"diagnostics.ping","requestId":"p","ok":true,
        "result":{"serviceVersion":"0.1.0","axTrust":"trusted","screenRecordingTrust":"untrusted","uptimeSec":2.5,
                  "capabilities":["element_execution_mode_v1","foreground_input_lock_v1"]},
        "diagnostics":{"serviceVersion":"0.1.0","axTrust":"trusted","screenRecordingTrust":"untrusted","uptimeSec":2.5}})"));
}

TEST_F(DispatchTableTest, pingIgnoresAnyPayload) {
    desktop.accessibility->setTrusted(false);
    // An object, a string, an array and a number: the ping must succeed whatever JSON type the
    // payload has, because it never decodes it.
    for (const char* payload : {R"({"a":1})", R"("text")", "[1,2]", "7"}) {
        JSONValue response = answer(requestText(kind::diagnosticsPing, payload));
        EXPECT_EQ(response["ok"], true) << payload;
        EXPECT_EQ(response["result"]["axTrust"], "untrusted");
    }
}

TEST_F(DispatchTableTest, kindsMatchExactly) {
    JSONValue response = answer(requestText("Diagnostics.ping"));
    // Only the capital D differs from the real kind, so a lookup that ignored case would answer
    // this request. The unknown kind and the request id are still echoed, since the envelope
    // itself was readable.
    EXPECT_EQ(response["error"], readJSON(R"({"code":"unknown_kind","message":"Unknown IPC kind: Diagnostics.ping","recoverable":false})"));
    EXPECT_EQ(response["kind"], "Diagnostics.ping");
    EXPECT_EQ(response["requestId"], "req-1");
    EXPECT_FALSE(response.contains("result"));
}

TEST_F(DispatchTableTest, routesAllTwentyKinds) {
    auto kinds = DispatchTable::kinds();
    EXPECT_EQ(kinds.size(), 20u);
    EXPECT_EQ(std::set<std::string_view>(kinds.begin(), kinds.end()).size(), 20u);
    // Payload records: every kind but the ping, the probe, the summary, the
    // inventory and the test window.
    auto rows = DispatchTable::rows();
    EXPECT_EQ(std::count_if(rows.begin(), rows.end(), [](const auto& row) { return row.takesPayload; }), 15);
}

// The dispatch routes the protocol's list of operations, in its order, and
// decodes a payload exactly for the operations with a request record.
TEST_F(DispatchTableTest, routesTheProtocolsListOfOperations) {
    auto rows = DispatchTable::rows();
    ASSERT_EQ(rows.size(), operationFacts.size());
    for (std::size_t index = 0; index < rows.size(); ++index) {
        EXPECT_EQ(rows[index].kind, operationFacts[index].kind) << index;
        EXPECT_EQ(rows[index].takesPayload, operationFacts[index].takesPayload) << rows[index].kind;
    }
}

TEST_F(DispatchTableTest, decodableKindsRequireAPayload) {
    for (const auto& row : DispatchTable::rows()) {
        if (!row.takesPayload) continue;
        std::string_view kindName = row.kind;
        // An absent key and an explicit null must be treated alike, as no payload at all.
        for (const std::string& request : {requestText(kindName), requestText(kindName, "null")}) {
            JSONValue response = answer(request);
            EXPECT_EQ(response["error"]["code"], "missing_payload") << kindName;
            EXPECT_EQ(response["error"]["message"], "IPC request " + std::string(kindName) + " requires a payload.");
            EXPECT_EQ(response["error"]["recoverable"], false);
        }
    }
}

TEST_F(DispatchTableTest, payloadDecodeFailureNamesTheKindAndTheField) {
    // The boundary is complete, so the first thing lacking is x, and the message has to name that
    // field.
    JSONValue response = answer(requestText(kind::clickCoordinate, R"({"boundary":{"x":0,"y":0,"width":1,"height":1}})"));
    EXPECT_EQ(response["error"]["code"], "decode_failed");
    EXPECT_EQ(response["error"]["message"], "Failed to decode payload for click_coordinate: 'x': required key is missing");
    EXPECT_EQ(response["error"]["recoverable"], false);
}

TEST_F(DispatchTableTest, operationsNotInThisBuildAnswerUnimplementedWithTheirStage) {
    for (const auto& row : DispatchTable::rows()) {
        if (row.built) continue;
        std::string_view kindName = row.kind;
        // The other unbuilt kinds accept any object that is present; only the click needs its real
        // fields to get as far as the unimplemented answer.
        std::string payload = kindName == kind::clickCoordinate ? validClickPayload : R"({"any":1})";
        JSONValue response = answer(requestText(kindName, payload));
        EXPECT_EQ(response["error"]["code"], "unimplemented") << kindName;
        EXPECT_EQ(response["error"]["message"], "Stage " + std::string(kindName) + " is not implemented in this build.");
        EXPECT_EQ(response["error"]["recoverable"], true);
    }
}

TEST_F(DispatchTableTest, undecodableEnvelopesAnswerDecodeFailedAndUnknownIds) {
    // Empty text, text that is no JSON, a requestId of the wrong type, and valid JSON that is no
    // object. In the third the kind is readable, yet it is still reported as unknown: an envelope
    // is decoded as a whole or not at all.
    for (const char* request : {"", "not json", R"({"kind":"diagnostics.ping","requestId":5})", "[[[[]]]]"}) {
        JSONValue response = answer(request);
        EXPECT_EQ(response["kind"], "unknown") << request;
        EXPECT_EQ(response["requestId"], "unknown");
        EXPECT_EQ(response["error"]["code"], "decode_failed");
        EXPECT_TRUE(response["error"]["message"].get<std::string>().starts_with("Failed to decode IPCRequest: "));
    }
}

TEST_F(DispatchTableTest, deepNestingInsideAPayloadIsAnEnvelopeFailure) {
    // 600 nested arrays. The ping ignores its payload, but the nesting is met while the whole
    // request is read, so the failure comes before the id is known and "req-1" is lost.
    std::string deep = std::string(600, '[') + std::string(600, ']');
    JSONValue response = answer(requestText(kind::diagnosticsPing, deep));
    EXPECT_EQ(response["error"]["code"], "decode_failed");
    EXPECT_EQ(response["requestId"], "unknown");
}

// What an operation may throw besides the service's own errors: a failed
// directory walk, exhausted memory, and something that is no exception class.
struct ForeignFault {
    const char* name;
    std::function<void()> raise;
    const char* message;
};

// The first two messages are what the standard exceptions return from what(). The thrown 42 has no
// what(), so a fixed sentence must stand in for it.
const std::vector<ForeignFault> foreignFaults{
    {"filesystem_error",
     [] { throw std::filesystem::filesystem_error("directory walk", "/usr/share/applications", std::make_error_code(std::errc::permission_denied)); },
     "filesystem error: directory walk: Permission denied [/usr/share/applications]"},
    {"bad_alloc", [] { throw std::bad_alloc(); }, "std::bad_alloc"},
    {"not an exception class", [] { throw 42; }, "An error without a description ended the operation."},
};

// Every way an operation is run answers a foreign fault with the
// internal-error envelope; before, the list and the ping let it escape and
// end the whole service.
TEST_F(DispatchTableTest, anyExceptionOfAnyOperationIsAnInternalError) {
    // One way to reach an operation. arm installs the fault at a point the operation passes
    // through; called with nullptr it takes the fault out again.
    struct Route {
        std::string_view kind;
        std::string payload;
        std::function<void(const std::function<void()>&)> arm;
    };
    const std::vector<Route> routes{
        {kind::listApps, "", [&](const auto& raise) { desktop.workspace->setListingHook(raise); }},
        {kind::diagnosticsPing, "", [&](const auto& raise) { desktop.accessibility->setTrustHook(raise); }},
        {kind::observeDesktopContextSummary, "", [&](const auto& raise) { desktop.accessibility->setTrustHook(raise); }},
        {kind::recognizeTextPng, R"({"pngBase64":")" + testing::base64(testing::pngHeaderBytes(10, 10)) + R"("})",
         [&](const auto& raise) {
             // nullptr arrives here as an empty std::function, which tests false and so clears the
             // script. Otherwise the script holds its own copy of raise, because it runs later,
             // inside the request.
             desktop.textEngine->setScript(raise ? fake::FakeTextEngine::Script([raise](auto&&...) -> RecognitionOutcome {
                 raise();
                 return {};
             })
                                                 : nullptr);
         }},
    };
    for (const auto& route : routes) {
        for (const auto& fault : foreignFaults) {
            route.arm(fault.raise);
            JSONValue response = answer(requestText(route.kind, route.payload));
            // Disarmed right after the request, since the ping and the summary share the trust
            // hook and a fault left in place would reach the next route.
            route.arm(nullptr);
            EXPECT_EQ(response["kind"], route.kind) << fault.name;
            EXPECT_EQ(response["requestId"], "req-1");
            EXPECT_EQ(response["ok"], false);
            // The message goes through writeJSON so that it is quoted and escaped before being
            // pasted into the expected object.
            EXPECT_EQ(response["error"], readJSON(std::string(R"({"code":"internal_error","recoverable":false,"message":)") +
                                                  writeJSON(JSONValue(fault.message)) + "}"))
                << route.kind << ", " << fault.name;
        }
    }
}

}  // namespace
}  // namespace velmo
