// The MCP lifecycle and JSON-RPC error handling, with a catalog of one tool.

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "mcp/json_rpc.h"
#include "mcp/mcp_session.h"
#include "protocol/json_text.h"

namespace velmo::mcp {
namespace {

// A single tool that returns its arguments as text. The two hooks let a test make a call fail or
// act in the middle of one. Arguments are recorded last, so a call that throws leaves no trace in
// the list.
class EchoCatalog final : public ToolCatalog {
public:
    JSONValue tools() override { return JSONValue::array({{{"name", "echo"}, {"inputSchema", {{"type", "object"}}}}}); }
    bool knows(const std::string& name) override { return name == "echo"; }
    JSONValue call(const std::string&, const JSONValue& arguments) override {
        if (throwing) throw std::runtime_error("unexpected shape");
        // An empty std::function throws when called, hence the check. The hook runs inside the
        // tool call, at a moment when the session is still working on the request.
        if (during) during();
        calls.push_back(arguments);
        return {{"content", JSONValue::array({{{"type", "text"}, {"text", arguments.dump()}}})}, {"isError", false}};
    }
    // The arguments of the calls that got past both hooks, in order. An empty list shows that no
    // call ran to its end.
    std::vector<JSONValue> calls;
    bool throwing = false;
    std::function<void()> during;
};

// The version is placed between quotes, so this builds string versions alone; the test of other
// JSON types writes its own line. The id is 0, which a later test expects back.
std::string initializeLine(const std::string& version) {
    return R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":")" + version + R"(","capabilities":{},"clientInfo":{"name":"t","version":"1"}}})";
}

// For lines that must be answered. A missing answer is recorded as a failure, and null is returned
// so that the test can go on without reading an empty optional. Tests that expect silence call
// handleLine() themselves.
JSONValue answerOf(McpSession& session, const std::string& line) {
    auto reply = session.handleLine(line);
    EXPECT_TRUE(reply.has_value()) << line;
    return reply ? readJSON(*reply) : JSONValue();
}

// The session starts uninitialized, so tests on this fixture decide when initialize is sent. The
// catalog is declared before the sessions that refer to it.
class McpSessionTest : public ::testing::Test {
protected:
    JSONValue answer(const std::string& line) { return answerOf(session, line); }
    // A session of its own, initialized with the version.
    McpSession& sessionAt(const std::string& version) {
        // The vector holds pointers, so the session returned by reference stays where it is when a
        // later call makes the vector grow.
        auto& fresh = others.emplace_back(std::make_unique<McpSession>(catalog, "velmo-computer-use", "1.0"));
        answerOf(*fresh, initializeLine(version));
        return *fresh;
    }

    EchoCatalog catalog;
    McpSession session{catalog, "velmo-computer-use", "1.0"};
    std::vector<std::unique_ptr<McpSession>> others;
};

// Most tests talk to an initialized server.
class InitializedSessionTest : public McpSessionTest {
protected:
    // Runs before each test of this fixture, with the revision the session treats as its newest,
    // in which batches are refused.
    void SetUp() override { answer(initializeLine("2025-11-25")); }
};

// Each case needs a new session because initialize is accepted once per session.
TEST_F(McpSessionTest, initializeAgreesOnTheClientsRevisionWhenKnownElseTheNewest) {
    // The requested revision and the one expected in the answer. 2024-11-05 stands with the
    // unknown ones: it gets the newest revision, not its own.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"2025-11-25", "2025-11-25"}, {"2025-06-18", "2025-06-18"}, {"2025-03-26", "2025-03-26"},
        {"2024-11-05", "2025-11-25"}, {"1999-01-01", "2025-11-25"},
    };
    for (const auto& [requested, agreed] : cases) {
        McpSession fresh{catalog, "velmo-computer-use", "1.0"};
        JSONValue reply = answerOf(fresh, R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":")" + requested +
                                              R"(","capabilities":{},"clientInfo":{"name":"t","version":"1"}}})");
        EXPECT_EQ(reply["result"]["protocolVersion"], agreed) << requested;
        EXPECT_EQ(reply["result"]["capabilities"]["tools"]["listChanged"], false);
        EXPECT_EQ(reply["result"]["serverInfo"]["name"], "velmo-computer-use");
        EXPECT_EQ(reply["id"], 1);
    }
}

TEST_F(InitializedSessionTest, malformedLinesGetTheJsonRpcCodesAndNotificationsNoAnswer) {
    // The id is the one the error must carry: that of the request where it could be read,
    // otherwise null.
    struct ErrorCase {
        std::string line;
        int code;
        JSONValue id;
    };
    // The codes follow JSON-RPC: -32700 for text that does not parse, -32600 for an invalid
    // request, -32601 for an unknown method and -32602 for bad parameters. A usable id is returned
    // even when the rest of the request is wrong, as with id 3, which lacks the version member.
    const std::vector<ErrorCase> cases{
        {"{not json", -32700, nullptr},
        {"[1,2]", -32600, nullptr},
        {R"({"id":3,"method":"ping"})", -32600, 3},                              // no jsonrpc member
        {R"({"jsonrpc":"2.0","id":4,"method":7})", -32600, 4},                   // method not a string
        {R"({"jsonrpc":"2.0","id":{"a":1},"method":"ping"})", -32600, nullptr},  // id neither string nor number
        {R"({"jsonrpc":"2.0","id":"s","method":"resources/list"})", -32601, "s"},
        {R"({"jsonrpc":"2.0","id":5,"method":"ping","params":[1]})", -32602, 5},
        {R"({"jsonrpc":"2.0","id":6,"method":"tools/call","params":{"name":"nope"}})", -32602, 6},
        {R"({"jsonrpc":"2.0","id":7,"method":"tools/call","params":{}})", -32602, 7},
        {R"({"jsonrpc":"2.0","id":8,"method":"tools/call","params":{"name":"echo","arguments":[1]}})", -32602, 8},
    };
    for (const auto& testCase : cases) {
        JSONValue reply = answer(testCase.line);
        EXPECT_EQ(reply["error"]["code"], testCase.code) << testCase.line;
        EXPECT_EQ(reply["id"], testCase.id) << testCase.line;
        EXPECT_EQ(reply["jsonrpc"], "2.0");
    }
    // A string method without an id makes a notification, so there is nobody to answer.
    EXPECT_FALSE(session.handleLine(R"({"jsonrpc":"2.0","method":"notifications/initialized"})"));
    EXPECT_FALSE(session.handleLine(R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":3}})"));
    EXPECT_FALSE(session.handleLine(R"({"jsonrpc":"2.0","id":9,"result":{}})")) << "a response of the client is not answered";
    // A notification is never answered, not even a malformed one, nor a response without the version member.
    for (const char* silent : {R"({"jsonrpc":"2.0","method":"notifications/initialized","params":[]})", R"({"method":"notifications/initialized"})",
                               R"({"id":9,"error":{"code":1,"message":"x"}})"}) {
        EXPECT_FALSE(session.handleLine(silent)) << silent;
    }
    // Without a method it is no notification but an invalid request.
    for (const char* invalid : {R"({"jsonrpc":"2.0","method":7})", R"({"jsonrpc":"2.0"})"}) {
        // With no id to repeat, the error carries null.
        JSONValue reply = answer(invalid);
        EXPECT_EQ(reply["error"]["code"], -32600) << invalid;
        EXPECT_EQ(reply["id"], nullptr) << invalid;
    }
    // Three of the lines above are tools/call requests; they must be refused before the catalog is
    // asked to run anything.
    EXPECT_TRUE(catalog.calls.empty());
}

TEST_F(McpSessionTest, aVersionThatIsNoStringIsUnknownAndAFailingToolIsAnInternalError) {
    // These are pasted in without quotes, so they arrive as null, a number, an array and an
    // object. The line also omits capabilities and clientInfo, and initialize still succeeds.
    for (const char* version : {"null", "7", "[]", "{}"}) {
        McpSession fresh{catalog, "velmo-computer-use", "1.0"};
        JSONValue reply = answerOf(fresh, std::string(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":)") + version + "}}");
        EXPECT_EQ(reply["result"]["protocolVersion"], "2025-11-25") << version;
    }
    // This fixture does not initialize its session, and tools/call would be refused before
    // reaching the tool that is to throw.
    answer(initializeLine("2025-11-25"));
    catalog.throwing = true;
    JSONValue reply = answer(R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"echo"}})");
    EXPECT_EQ(reply["error"]["code"], -32603);
    EXPECT_EQ(reply["id"], 2);
    // The exception must not end the session: the next request is served as usual.
    EXPECT_EQ(answer(R"({"jsonrpc":"2.0","id":3,"method":"ping"})")["result"], JSONValue::object());
}

TEST_F(McpSessionTest, batchesAreAnsweredOnlyInTheRevisionThatHasThem) {
    // A request that succeeds, a notification and a request that fails, so the answer must hold
    // two entries in this order, with nothing for the notification.
    const std::string batch = R"([{"jsonrpc":"2.0","id":1,"method":"ping"},{"jsonrpc":"2.0","method":"notifications/initialized"},{"jsonrpc":"2.0","id":2,"method":"nope"}])";
    // The refusal is one error object and not an array, which is why it can be indexed by name.
    EXPECT_EQ(answerOf(sessionAt("2025-06-18"), batch)["error"]["code"], -32600);

    McpSession& oldest = sessionAt("2025-03-26");
    JSONValue replies = answerOf(oldest, batch);
    ASSERT_TRUE(replies.is_array());
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_EQ(replies[0]["result"], JSONValue::object());
    EXPECT_EQ(replies[1]["error"]["code"], -32601);
    // An empty batch is invalid even where batches are allowed, and gets a single error object
    // instead of an empty array.
    EXPECT_EQ(answerOf(oldest, "[]")["error"]["code"], -32600);
    EXPECT_FALSE(oldest.handleLine(R"([{"jsonrpc":"2.0","method":"notifications/initialized"}])")) << "a batch of notifications has no answer";
}

TEST_F(InitializedSessionTest, pingListAndCallReachTheCatalog) {
    EXPECT_EQ(answer(R"({"jsonrpc":"2.0","id":1,"method":"ping"})")["result"], JSONValue::object());
    EXPECT_EQ(answer(R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})")["result"]["tools"][0]["name"], "echo");
    JSONValue called = answer(R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"echo","arguments":{"x":1}}})");
    EXPECT_EQ(called["result"]["isError"], false);
    // Stops the test before the first call is indexed if the tool was not reached.
    ASSERT_EQ(catalog.calls.size(), 1u);
    EXPECT_EQ(catalog.calls[0]["x"], 1);
    answer(R"({"jsonrpc":"2.0","id":4,"method":"tools/call","params":{"name":"echo"}})");
    EXPECT_EQ(catalog.calls.back(), JSONValue::object()) << "absent arguments are an empty object";
}

TEST_F(McpSessionTest, onlyPingAndInitializeAreServedBeforeInitializeAndInitializeOnlyOnce) {
    // The last line names a method that the session does not have. It must get the same error as
    // the others, which shows that the initialize check comes before the method is looked up.
    const std::vector<std::string> early{
        R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})",
        R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"echo","arguments":{}}})",
        R"({"jsonrpc":"2.0","id":1,"method":"resources/list"})",
    };
    for (const auto& line : early) {
        JSONValue reply = answer(line);
        EXPECT_EQ(reply["error"]["code"], -32600) << line;
        EXPECT_EQ(reply["error"]["message"], "Server not initialized: send initialize first") << line;
        EXPECT_EQ(reply["id"], 1) << line;
    }
    // Ping works while the session is still uninitialized, and the refusals before it have not
    // changed that.
    EXPECT_EQ(answer(R"({"jsonrpc":"2.0","id":2,"method":"ping"})")["result"], JSONValue::object());
    EXPECT_TRUE(catalog.calls.empty());

    EXPECT_EQ(answer(initializeLine("2025-06-18"))["result"]["protocolVersion"], "2025-06-18");
    // It asks for another revision that the session knows, so the refusal can only come from the
    // repetition.
    JSONValue again = answer(initializeLine("2025-03-26"));
    EXPECT_EQ(again["error"]["code"], -32600);
    EXPECT_EQ(again["id"], 0);
    EXPECT_EQ(session.negotiatedVersion(), "2025-06-18") << "a second initialize renegotiates nothing";
    // The line refused at the start now succeeds, so neither the early refusals nor the second
    // initialize harmed the session.
    EXPECT_EQ(answer(early[0])["result"]["tools"][0]["name"], "echo");
}

TEST_F(McpSessionTest, aRequestCancelledBeforeOrWhileItRunsIsNotAnswered) {
    // Declared in order of use: the in-flight requests refer to the cancellation and the session
    // points to the requests, so both outlive the session.
    CallCancellation cancellation;
    InFlightRequests inFlight(cancellation);
    McpSession tracked{catalog, "velmo-computer-use", "1.0", &inFlight};
    answerOf(tracked, initializeLine("2025-11-25"));
    const std::string call = R"({"jsonrpc":"2.0","id":"c","method":"tools/call","params":{"name":"echo","arguments":{}}})";

    // The cancellation comes before the session has seen the id, so it has to be remembered until
    // the request arrives.
    inFlight.cancel("c");
    EXPECT_FALSE(tracked.handleLine(call)) << "cancelled before it began";
    EXPECT_TRUE(catalog.calls.empty()) << "and never run";
    // All three stages use the id c, so what was noted in one is dropped before the next.
    inFlight.clear();

    // Cancelling from inside the tool puts the cancellation in the middle of the call without a
    // second thread or any timing.
    catalog.during = [&] { inFlight.cancel("c"); };
    EXPECT_FALSE(tracked.handleLine(call)) << "cancelled while it ran";
    EXPECT_TRUE(cancellation.cancelled()) << "the wait for the service is stopped";
    inFlight.clear();

    // With the hook left in place the next call would cancel itself again.
    catalog.during = nullptr;
    EXPECT_EQ(answerOf(tracked, call)["id"], "c") << "its cancellation is spent";
    // The flag was set after the previous call, so this shows that an old cancellation does not
    // carry over to a new request.
    EXPECT_FALSE(cancellation.cancelled());
}

}  // namespace
}  // namespace velmo::mcp
